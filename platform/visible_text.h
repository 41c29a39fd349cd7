// A peer's text as one line on screen: its control characters never start a new line of the log
// view, the roster view or the console, and can never pass for a line of the program's own.
#pragma once

#include <QString>
#include <QStringView>

// Every control character, and the Unicode line and paragraph separators, shown as \xHH.
QString visibleText(QStringView text);
