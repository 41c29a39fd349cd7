// Waiting on the event loop for a fact: the one way the tests wait, never for a fixed time unless
// the test is about time.
#pragma once

#include <QByteArrayList>

#include <functional>

// How long a test waits for a fact (a line, a message, a close, a program's start or end) before
// it fails: generous, for a machine busy with the whole suite run in parallel and other work; a
// test that passes never waits it out.
constexpr int FactWaitMs = 20000;

// How long a test watches for what must not come (one more call, a menu, a second warning): an
// absence shows only over time, here a few round trips of a busy machine. Tests about time
// pause with QTest::qWait, and say so.
constexpr int AbsenceWaitMs = 300;

// Runs the event loop until fact() holds, and tells whether it did before timeoutMs ran out.
bool waitUntil(const std::function<bool()>& fact, int timeoutMs = FactWaitMs);

// Runs the event loop until list holds an entry equal to wanted at or after position seen, and
// moves seen past it; false when timeoutMs ran out first.
bool waitForEntry(const QByteArrayList& list, qsizetype& seen, const QByteArray& wanted, int timeoutMs);
