/*
 * Leaves bytes unread at one end of a connection and measures what the kernel holds for it by
 * looking at the other end, which it finds among this process's own descriptors. Sizes and counts
 * that need the host's end come back as -1 when it can't be found. Bytes are taken in only by
 * drain and readToEnd, which poll the descriptor directly instead of running the event loop.
 */
#include "stalled_peer.h"

#include <QDeadlineTimer>
#include <QDir>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

// The smallest receive buffer: the system raises it to its minimum.
StalledPeer::StalledPeer(quint16 port) : peer_(DescriptorPeer::connectTo(port, 1)) {}

// The socket of this process whose peer is this peer's own address.
int StalledPeer::hostEnd() const {
    const int self = peer_.descriptor();
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (self < 0 || ::getsockname(self, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return -1;
    const auto isHostEnd = [&](int fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        return fd != self && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
               sameAddress(peer, own);
    };
    // The remembered descriptor is checked again on each call, since its number may have been
    // closed and given to another socket.
    if (hostEnd_ >= 0 && isHostEnd(hostEnd_))
        return hostEnd_;
    hostEnd_ = -1;
    // The entries are links to things such as sockets, not regular files, hence QDir::System.
    // Descriptors that are no connected socket drop out when getpeername fails.
    for (const QString& name :
         QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
        if (isHostEnd(name.toInt()))
            return hostEnd_ = name.toInt();
    return -1;
}

bool StalledPeer::holdHostSendBuffer() {
    const int host = hostEnd();
    const int smallest = 1; // the system raises it to its minimum
    return host >= 0 && ::setsockopt(host, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest) == 0;
}

qint64 StalledPeer::kernelCapacity() const {
    int sendBuffer = 0, receiveBuffer = 0;
    socklen_t length = sizeof sendBuffer;
    const int host = hostEnd();
    if (host < 0 || ::getsockopt(host, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &length) != 0 ||
        ::getsockopt(peer_.descriptor(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &length) != 0)
        return -1;
    return qint64(sendBuffer) + receiveBuffer;
}

qint64 StalledPeer::heldAtHost() const {
    const int host = hostEnd();
    int held = 0;
    if (host < 0 || ::ioctl(host, SIOCOUTQ, &held) != 0)
        return -1;
    return held;
}

bool StalledPeer::drain() {
    const QDeadlineTimer deadline(FactWaitMs);
    while (!deadline.hasExpired()) {
        if (!peer_.receiveWaiting())
            return false;
        // Zero means that this end's kernel has acknowledged everything, so one last read takes
        // what arrived since the read above. A result of -1 is not zero: the loop then runs on to
        // the deadline and gives false.
        if (heldAtHost() == 0)
            return peer_.receiveWaiting();
        pollfd readable{peer_.descriptor(), POLLIN, 0};
        ::poll(&readable, 1, 10);
    }
    return false;
}

// Returns only the bytes added during this call; what an earlier drain received is left out
// through the starting size.
QByteArray StalledPeer::readToEnd(int timeoutMs) {
    const qsizetype from = peer_.received().size();
    const QDeadlineTimer deadline(timeoutMs);
    while (peer_.receiveWaiting() && !deadline.hasExpired()) {
        // Waits 100 ms at most, and less near the end: with 40 ms left, 40.
        pollfd readable{peer_.descriptor(), POLLIN, 0};
        ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
    }
    return peer_.received().mid(from);
}
