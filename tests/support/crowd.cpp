#include "crowd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A connect that waits longer than this (a host whose listening queue is full) gives up.
constexpr int ConnectTimeoutMs = 2000;

int connectFrom(const QByteArray& address, quint16 port, Crowd::Reading reading) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Its port, once closed, must not keep another test's host from binding it (a closed
    // connection's port waits a minute in TIME_WAIT, and binds over it only where both allow it).
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (reading == Crowd::Reading::Stalled) {
        const int smallest = 1; // the system rounds it up to its minimum
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.constData(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval timeout{ConnectTimeoutMs / 1000, (ConnectTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

} // namespace

Crowd::Crowd(const QByteArray& address, quint16 port, int count, Reading reading) {
    for (int i = 0; i < count; ++i)
        if (DescriptorPeer peer(connectFrom(address, port, reading)); peer.isOpen())
            peers.push_back(std::move(peer));
}

// With a reset, so that no port of the crowd waits in TIME_WAIT after the test.
Crowd::~Crowd() {
    resetAll();
}

void Crowd::sendAll(const QByteArray& bytes) {
    for (DescriptorPeer& peer : peers)
        (void)peer.sendRaw(bytes);
}

int Crowd::drain() {
    int closed = 0;
    for (DescriptorPeer& peer : peers) {
        if (!peer.atEnd()) {
            peer.receiveWaiting();
            peer.takeReceived(); // dropped
        }
        closed += peer.atEnd() ? 1 : 0;
    }
    return closed;
}

void Crowd::resetAll() {
    for (DescriptorPeer& peer : peers)
        peer.reset();
    peers.clear();
}
