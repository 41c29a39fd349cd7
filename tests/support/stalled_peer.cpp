#include "stalled_peer.h"

#include "platform/socket_system.h"

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0 // Windows raises no signal
#endif

StalledPeer::StalledPeer(quint16 port) {
    fd_ = int(::socket(AF_INET, SOCK_STREAM, 0)); // blocking: the connect waits
    if (fd_ < 0)
        return;
    const int smallest = 1; // the system raises it to its minimum
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&smallest), sizeof smallest);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        socket_system::close(fd_);
        fd_ = -1;
    }
}

StalledPeer::~StalledPeer() {
    if (fd_ >= 0)
        socket_system::close(fd_);
}

void StalledPeer::send(const QByteArray& text) {
    const QByteArray bytes = text + '\0';
    if (fd_ >= 0)
        (void)::send(fd_, bytes.constData(), int(bytes.size()), MSG_NOSIGNAL);
}
