// The one event source through which the event loop watches every socket of the components.
// Two implementations behind the same three functions, chosen when building (CMake option
// MIRURIN_SOCKET_EVENTS): an epoll set watched as one descriptor, so that a pass of the loop
// costs the same with five connections or five thousand (Linux, the default); or one
// QSocketNotifier per descriptor and direction, for any other POSIX system.
#pragma once

namespace socket_events {

class Handler {
public:
    virtual void socketReadable() = 0; // data, the end of the stream, or an error
    virtual void socketWritable() = 0; // room to send, or an error

protected:
    ~Handler() = default;
};

// Watches the descriptor for reading, writing, both or (with neither) nothing for now.
void watch(int descriptor, Handler& handler, bool read, bool write);
// Before the descriptor is closed: its events, even those already fetched, reach nobody.
void forget(int descriptor);
// Whether some watched socket is ready right now: work waits for the event loop.
bool anyReady();

} // namespace socket_events
