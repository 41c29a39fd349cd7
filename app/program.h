// What both executables do once their application object exists: read the command line, check
// the text converter, then run the desktop or the console program.
#pragma once

#include "command_line.h"

#include <QByteArrayView>
#include <functional>

class QCoreApplication;

// The desktop program's run; mirurin-headless has none.
using WindowedRun = std::function<int(const Options&)>;

// The arguments after the program's name, as given. Exit statuses: 0 help, version or an ordinary
// end; 1 a start that cannot go on; 2 a wrong option.
int runProgram(QCoreApplication& app, const QStringList& arguments, Program program,
               const WindowedRun& runWindowed = {});

// Whether Qt has a text converter of that name (it has none for "windows-31j" without ICU).
bool converterAvailable(QByteArrayView codecName);
