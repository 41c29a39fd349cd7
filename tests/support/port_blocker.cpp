#include "port_blocker.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

PortBlocker::PortBlocker() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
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
        ::close(fd_);
    fd_ = -1;
}
