// The socket calls of a POSIX system (socket_system.h).
#include "socket_system.h"

#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace socket_system {
namespace {

// Where send() has no MSG_NOSIGNAL, the socket itself says so (SO_NOSIGPIPE).
#ifdef MSG_NOSIGNAL
constexpr int SendFlags = MSG_NOSIGNAL;
#else
constexpr int SendFlags = 0;
#endif

// What the system could not set when the socket was made; -1 (and the socket closed) on failure.
[[maybe_unused]] int prepared(int descriptor) {
    // A failed socket() or accept() passes straight through, its errno still there for
    // lastError().
    if (descriptor < 0)
        return descriptor;
    const int flags = ::fcntl(descriptor, F_GETFL);
    // O_NONBLOCK is added to the flags just read, so the others stay set. The chain stops at the
    // first call that fails.
    bool ok = flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0 &&
              ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0;
#ifdef SO_NOSIGPIPE
    const int on = 1;
    ok = ok && ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
#endif
    if (!ok) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

int lastError() {
    return errno;
}

bool wouldBlock(int code) {
    return code == EAGAIN || code == EWOULDBLOCK;
}

bool isResourceShortage(int code) {
    return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM;
}

QString errorDescription(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

int openStream() {
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC) && defined(MSG_NOSIGNAL)
    // Given to socket() itself, the flags hold from the start: no other thread can fork and exec
    // between the creation and a later fcntl().
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
#else
    return prepared(::socket(AF_INET, SOCK_STREAM, 0));
#endif
}

int acceptStream(int listening, quint32* peerAddress) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* from = reinterpret_cast<sockaddr*>(&address);
#if defined(__linux__)
    const int descriptor = ::accept4(listening, from, &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    const int descriptor = prepared(::accept(listening, from, &length));
#endif
    if (peerAddress)
        *peerAddress = descriptor >= 0 && address.ss_family == AF_INET
                           ? ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr)
                           : 0;
    return descriptor;
}

ssize_t sendPieces(int descriptor, const iovec* pieces, int count) {
    msghdr message{};
    // msghdr serves receiving too, so its pointer is not const; sendmsg() only reads the pieces.
    message.msg_iov = const_cast<iovec*>(pieces);
    // The type of msg_iovlen differs between systems (size_t or int); decltype follows whichever
    // it is.
    message.msg_iovlen = decltype(message.msg_iovlen)(count);
    return ::sendmsg(descriptor, &message, SendFlags);
}

ssize_t receive(int descriptor, char* buffer, std::size_t size) {
    return ::recv(descriptor, buffer, size, 0);
}

ssize_t send(int descriptor, const char* bytes, std::size_t size) {
    return ::send(descriptor, bytes, size, SendFlags);
}

void shutdownSending(int descriptor) {
    ::shutdown(descriptor, SHUT_WR);
}

void close(int descriptor) {
    ::close(descriptor);
}

// Must come before bind(), as in ServerSocket::open(): it lets a restarted host bind its port
// while old connections linger in TIME_WAIT.
void prepareListening(int descriptor) {
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void sendWithoutDelay(int descriptor) {
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// With the server's values of 60, 10 and 3, a vanished peer on an idle connection is given up
// after about 60 + 3 * 10 = 90 seconds.
void keepAlive(int descriptor, int idleS, int intervalS, int probes) {
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Sets how many bytes must be waiting before the socket counts as readable; false when the system
// refuses.
bool wakeAfter(int descriptor, int bytes) {
    return ::setsockopt(descriptor, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

int connectResult(int descriptor) {
    int error = 0;
    // Reading SO_ERROR also clears it, so the outcome of a connect can be fetched once; a second
    // call would give 0.
    socklen_t length = sizeof error;
    ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
    return error;
}

bool anyReadyNow(pollfd* sockets, std::size_t count) {
    // A timeout of 0 makes poll() return at once. Its failure, -1, counts as nothing ready.
    return ::poll(sockets, nfds_t(count), 0) > 0;
}

} // namespace socket_system
