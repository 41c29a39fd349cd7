// A port of 127.0.0.1 that never answers a connect: a listening socket with a backlog of none,
// whose one place is taken by a connection of its own that nobody accepts. The kernel drops every
// further SYN to it, so an attempt stays pending (SYN-SENT) until the connecting side gives up.
#pragma once

#include <QtGlobal>

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // False when the backlog could not be seen full: then nothing here is silent.
    bool isSilent() const { return silent_; }
    quint16 port() const { return port_; }
    // Sockets of this machine in SYN-SENT to the port, as the kernel lists them (/proc/net/tcp).
    int pendingAttempts() const;

private:
    int listener_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
    bool silent_ = false;
};
