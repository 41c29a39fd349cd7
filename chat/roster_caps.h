// The caps of the roster, in entries: what the host lets in, and what a participant keeps of the
// host's roster. The log lines and the refusal that tell of them are built from the same numbers.
#pragma once

#include <cstdint>

namespace roster_caps {

// Entries one connection may add: a second "j" is allowed, but one connection must not make
// every newcomer's join sequence huge.
inline constexpr int EntriesPerConnection = 8;
// Entries of the whole roster: past it a newcomer's join sequence would be megabytes.
inline constexpr std::int32_t RosterEntries = 10000;
// Entries from one address: dozens of copies behind one router fit many times over, and one
// address can no longer fill the roster and lock everybody else out.
inline constexpr int EntriesPerAddress = 1000;
// Entries a participant keeps of a host's roster: a hostile host cannot grow it without end.
inline constexpr std::int32_t HostRosterEntries = 10000;

} // namespace roster_caps
