// Text for a console: code page 932 to UTF-8, one line each.
#pragma once

#include <QByteArray>

// A peer's control characters never start a new output line: they are shown as \xHH.
QByteArray consoleText(const QByteArray& sjis);
