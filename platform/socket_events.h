// The one event source through which the event loop watches every socket of the components.
// Two implementations behind the same functions, chosen when building (CMake option
// MIRURIN_SOCKET_EVENTS): an epoll set watched as one descriptor, so that a pass of the loop
// costs the same with five connections or five thousand (Linux, the default); or one
// QSocketNotifier per descriptor and direction, for other POSIX systems and Windows.
#pragma once

namespace socket_events {

// A handler takes what waits, or stops watching for it: one that leaves it is woken again at
// once, and on Windows within the same pass of the event loop, which then never returns.
class Handler {
public:
    virtual void socketReadable() = 0; // data, the end of the stream, or an error
    virtual void socketWritable() = 0; // room to send, or an error

protected:
    ~Handler() = default;
};

// Watches the descriptor for reading, writing, both or (with neither) nothing for now. Returns
// 0, or the system's error number when the registration failed: the descriptor is then watched
// as it was before the call, and its owner must end it, for no event of it would ever come.
[[nodiscard]] int watch(int descriptor, Handler& handler, bool read, bool write);
// Before the descriptor is closed: its events, even those already fetched, reach nobody.
void forget(int descriptor);
// Whether some watched socket is ready right now: work waits for the event loop.
bool anyReady();

// Runs before each event that a handler is given (the write scheduler's pending endings run
// there, so that no ending waits behind the next socket event); nothing when null.
void setBeforeEachEvent(void (*hook)());

namespace detail {
// The hook, called by the implementations.
void beforeEvent();
} // namespace detail

// For tests: the next count registrations that change what a descriptor is watched for fail
// with the error number code, as the system's refusal would (both implementations).
void failRegistrations(int code, int count = 1);

namespace detail {
// The injected failure for the registration about to be made, or 0: used by the implementations.
int takeInjectedFailure();
} // namespace detail

} // namespace socket_events
