// The chat's port: TCP for the chat, and the same number in UDP for finding hosts. The command
// line can name another for a run.
#pragma once

#include <QtGlobal>

inline constexpr quint16 ChatPort = 6969;
