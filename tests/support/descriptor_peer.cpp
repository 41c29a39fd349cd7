/*
 * Gives tests a stream socket they control call by call, over TCP or a socket pair. Each object
 * owns at most one descriptor, with -1 for none; moving, release() and reset() leave -1 behind, so
 * that the descriptor is not closed twice. Received bytes gather in received_ until
 * takeReceived(), and atEnd_ records that the other side has ended.
 */
#include "descriptor_peer.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One read's worth: large enough that draining a full socket buffer takes a few calls.
constexpr int ReadChunkBytes = 65536;

void setBuffers(int fd, int bytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

} // namespace

DescriptorPeer DescriptorPeer::connectTo(quint16 port, int receiveBufferBytes) {
    DescriptorPeer peer(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer.isOpen())
        return peer;
    // Before connect, because TCP settles its window scaling while connecting.
    if (receiveBufferBytes > 0)
        ::setsockopt(peer.fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(peer.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ::close(peer.release());
    return peer;
}

std::pair<DescriptorPeer, DescriptorPeer> DescriptorPeer::socketPair(int bufferBytes) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return {};
    if (bufferBytes > 0)
        for (int fd : ends)
            setBuffers(fd, bufferBytes);
    return {DescriptorPeer(ends[0]), DescriptorPeer(ends[1])};
}

DescriptorPeer::~DescriptorPeer() {
    if (fd_ >= 0)
        ::close(fd_);
}

DescriptorPeer::DescriptorPeer(DescriptorPeer&& other) noexcept
    : fd_(other.release()), atEnd_(other.atEnd_), received_(std::move(other.received_)) {}

DescriptorPeer& DescriptorPeer::operator=(DescriptorPeer&& other) noexcept {
    // Without this check a self-move would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
        atEnd_ = other.atEnd_;
        received_ = std::move(other.received_);
    }
    return *this;
}

qint64 DescriptorPeer::sendRaw(const QByteArray& bytes) {
    if (fd_ < 0)
        return -1;
    // On a non-blocking socket the count can be less than the size; the rest is not sent later.
    return ::send(fd_, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
}

bool DescriptorPeer::receiveWaiting() {
    char buffer[ReadChunkBytes];
    while (fd_ >= 0) {
        // MSG_DONTWAIT is needed because connectTo() leaves its socket blocking.
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received_.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else {
            // A count of 0 is the orderly end; an empty socket gives EAGAIN, which leaves atEnd_
            // false and returns true.
            atEnd_ = n == 0 || errno == ECONNRESET;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return false;
}

void DescriptorPeer::shutdownWrite() {
    ::shutdown(fd_, SHUT_WR);
}

void DescriptorPeer::reset() {
    // A zero linger time turns the close into a reset.
    const linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(release());
}
