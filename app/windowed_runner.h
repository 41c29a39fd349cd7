// The desktop program: the chat window and its three dialogs.
#pragma once

#include "command_line.h"

class QApplication;

int runWindowed(QApplication& app, const Options& options);

// What the desktop program sets up before its first window: Qt's own texts (dialogs, context
// menus) in Japanese like the rest of the interface, the program's icon and font. The windows'
// titles stay exactly their captions: no application name is added to them.
void setUpDesktopApplication(QApplication& app);
