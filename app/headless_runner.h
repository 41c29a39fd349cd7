// The program without a window: hosts as a daemon or joins from a terminal.
#pragma once

#include "command_line.h"

class QCoreApplication;

int runHeadless(QCoreApplication& app, const Options& options);
