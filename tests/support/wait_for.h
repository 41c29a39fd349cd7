// Waiting on the event loop for something a list receives.
#pragma once

#include <QByteArrayList>

// Runs the event loop until list holds an entry equal to wanted at or after position seen, and
// moves seen past it; false when timeoutMs ran out first.
bool waitForEntry(const QByteArrayList& list, qsizetype& seen, const QByteArray& wanted, int timeoutMs);
