/*
 * Plays a connection's far end on a non-blocking socket pair: open() keeps one end and gives the
 * other away, while send() and drain() close the kept end once the chat's is gone. Nothing here
 * waits, so a full pair needs chatsTurn to make room.
 */
#include "socket_pair_peer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

int SocketPairPeer::open() {
    close();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    fd_ = ends[0];
    return ends[1];
}

void SocketPairPeer::send(QByteArrayView bytes, const std::function<void()>& chatsTurn) {
    // Asks isOpen() again each round, because chatsTurn may drain this peer and so close it.
    while (!bytes.isEmpty() && isOpen()) {
        // Without MSG_NOSIGNAL, writing after the chat closed its end would raise SIGPIPE and end
        // the process.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0)
            bytes = bytes.sliced(n);
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            chatsTurn();
        else if (n < 0 && errno == EINTR)
            continue;
        else
            close(); // the chat closed its end
    }
}

void SocketPairPeer::drain() {
    char buffer[65536];
    while (isOpen()) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            close();
        return;
    }
}

void SocketPairPeer::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}
