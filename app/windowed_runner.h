// The desktop program: the chat window and its three dialogs.
#pragma once

#include "command_line.h"

class QApplication;

int runWindowed(QApplication& app, const Options& options);
