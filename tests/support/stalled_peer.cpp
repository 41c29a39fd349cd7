#include "stalled_peer.h"

#include <QDeadlineTimer>
#include <QDir>

#include <cerrno>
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

StalledPeer::StalledPeer(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    const int smallest = 1; // the system raises it to its minimum
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

StalledPeer::~StalledPeer() {
    if (fd_ >= 0)
        ::close(fd_);
}

void StalledPeer::send(const QByteArray& text) {
    const QByteArray bytes = text + '\0';
    if (fd_ >= 0)
        (void)::send(fd_, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
}

// The socket of this process whose peer is this peer's own address.
int StalledPeer::hostEnd() const {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length) != 0)
        return -1;
    const auto isHostEnd = [&](int fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        return fd != fd_ && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
               sameAddress(peer, own);
    };
    if (hostEnd_ >= 0 && isHostEnd(hostEnd_))
        return hostEnd_;
    hostEnd_ = -1;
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
        ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &length) != 0)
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

bool StalledPeer::receiveWaiting() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received_.append(buffer, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool StalledPeer::drain() {
    const QDeadlineTimer deadline(FactWaitMs);
    while (!deadline.hasExpired()) {
        if (!receiveWaiting())
            return false;
        if (heldAtHost() == 0)
            return receiveWaiting();
        pollfd readable{fd_, POLLIN, 0};
        ::poll(&readable, 1, 10);
    }
    return false;
}

QByteArray StalledPeer::readToEnd(int timeoutMs) {
    const qsizetype from = received_.size();
    const QDeadlineTimer deadline(timeoutMs);
    while (receiveWaiting() && !deadline.hasExpired()) {
        pollfd readable{fd_, POLLIN, 0};
        ::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 100)));
    }
    return received_.mid(from);
}
