// What both fuzz targets share: the process's environment, and running the event loop until the
// chat has handled everything that was sent to it.
#pragma once

#include <functional>

namespace fuzz_session {

// Once per process: the application object, settings in a fresh temporary folder, and the
// application's standard error report turned into a failure, since no peer's bytes may ever
// raise one (the desktop program would show a message box).
void start();

// Runs the event loop until a few passes in a row find nothing to do, letting the peers read
// what the chat sends meanwhile. Connections that closed are deleted before it returns.
void settle(const std::function<void()>& drainPeers);

// Ends the process with the broken rule on standard error, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* rule);

} // namespace fuzz_session
