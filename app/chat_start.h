// What both programs do with the chat before its window runs: the command line's port and name,
// then the creation handler.
#pragma once

#include "command_line.h"

class TChatWindow;

void startChat(TChatWindow& chat, const Options& options);
