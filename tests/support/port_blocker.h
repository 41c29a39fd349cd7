// A TCP socket that holds a port of 127.0.0.1 bound, sharing it (SO_REUSEADDR), without listening
// until told: another socket can still bind that port, and then fails to listen on it.
#pragma once

#include <QtGlobal>

class PortBlocker {
public:
    PortBlocker();
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;

    quint16 port() const { return port_; }
    void listen();
    void release(); // closes the socket: the port is free again

private:
    int fd_ = -1;
    quint16 port_ = 0;
};
