/*
 * Binds a loopback port chosen by the system and holds it until release() or destruction.
 */
#include "port_blocker.h"

#include "platform/socket_system.h"

PortBlocker::PortBlocker() : fd_(socket_system::openStream()) {
    socket_system::prepareListening(fd_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    (void)::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The bind asked for port 0; getsockname gives the real one, in network byte order.
    port_ = ntohs(address.sin_port);
}

PortBlocker::~PortBlocker() {
    release();
}

void PortBlocker::listen() {
    ::listen(fd_, 1);
}

void PortBlocker::release() {
    if (fd_ >= 0)
        socket_system::close(fd_);
    // A second release(), as from the destructor, then closes nothing.
    fd_ = -1;
}
