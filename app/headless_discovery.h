// Finding hosts from the console: --discover lists them, --connect auto picks the one there is.
// Both ask on the machine's own network (every broadcast address), on the chat's port.
#pragma once

#include "command_line.h"

#include <QString>
#include <optional>

// Prints one line per host ("ADDRESS PORT PARTICIPANTS NAME") and returns 0, or prints
// "no host found" on standard error and returns 1.
int runDiscover(const Options& options);

// The address of the only host that answers; nothing when none or several answer, after saying so
// on standard error (with the list of those found).
std::optional<QString> autoConnectAddress(const Options& options);
