/*
 * Opens, reads, writes and closes the driver's loopback TCP connections and supplies its clock.
 * startConnect only begins a connect; connectResult tells later how it ended. From then on bytes
 * pass through the client's two buffers: readAvailable scans what arrives and keeps the unfinished
 * rest in the inbox, while flushOutbox drains the outbox as far as the kernel allows.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// One receive takes at most this much; a busy connection is read again on the next wake-up.
constexpr std::size_t ReadChunk = 256 * 1024;
constexpr int ReadsPerWake = 4;
// Clients that share one source address: fewer than the host lets one address hold (256), so
// that a storm of thousands is not refused as one machine taking every place.
constexpr int ClientsPerSourceAddress = 200;

sockaddr_in loopback(int port, std::uint32_t address = INADDR_LOOPBACK) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(std::uint16_t(port));
    result.sin_addr.s_addr = htonl(address);
    return result;
}

// Binds the client to its source address in 127.0.0.0/8 (the port is chosen at the connect).
bool bindSource(int fd, int index) {
    // Without this option a bind to port 0 would reserve a port at once, before the destination is
    // known, and the ports would run out sooner.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    const sockaddr_in source = loopback(0, INADDR_LOOPBACK + std::uint32_t(index / ClientsPerSourceAddress));
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0;
}

} // namespace

std::int64_t nowNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

long raiseFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return long(limit.rlim_cur);
}

void reserveDescriptors(int count) {
    // Duplicating onto the number `count` forces the table to reach that far. The number must be
    // free, since dup2 closes whatever holds it; above the limit dup2 fails and nothing changes.
    const int high = ::dup2(STDERR_FILENO, count);
    if (high >= 0)
        ::close(high);
}

int startConnect(int port, int index) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A participant's line leaves at once, whatever is still unacknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    if (!bindSource(fd, index) ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno != EINPROGRESS)) {
        // The close may overwrite errno, which the caller is to read.
        const int code = errno;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

bool waitListening(int port, int timeoutMs) {
    const std::int64_t deadline = nowNs() + std::int64_t(timeoutMs) * 1'000'000;
    while (nowNs() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Reading SO_ERROR also clears it, so a second call would report 0 for the same failure.
int connectResult(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

ReadResult readAvailable(Client& c, const Protocol& protocol, ReceiveSink& sink, std::int64_t& receivedNs) {
    // One large buffer per thread; a client keeps only its incomplete tail.
    thread_local std::string bytes;
    bytes.assign(c.inbox);
    ReadResult result = ReadResult::Open;
    for (int read = 0; read < ReadsPerWake; ++read) {
        const std::size_t kept = bytes.size();
        bytes.resize(kept + ReadChunk);
        const ssize_t n = ::recv(c.fd, bytes.data() + kept, ReadChunk, 0);
        bytes.resize(kept + std::size_t(n > 0 ? n : 0));
        if (n > 0) {
            receivedNs = nowNs();
            protocol.scan(bytes, sink);
            // A short read means the socket was very likely drained, so stopping here saves a recv
            // that would only return EAGAIN.
            if (std::size_t(n) < ReadChunk)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Zero is the peer's orderly close; EAGAIN merely means that nothing is waiting, so
            // the client stays open.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                result = ReadResult::Ended;
            break;
        }
    }
    c.inbox.assign(bytes);
    bytes.clear();
    return result;
}

bool flushOutbox(Client& c) {
    while (!c.outbox.empty()) {
        const ssize_t n = ::send(c.fd, c.outbox.data(), c.outbox.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.outbox.erase(0, std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full send buffer counts as success with bytes left over, so a caller must look at
            // the outbox to know whether everything went.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

void closeAbortively(Client& c) {
    if (c.fd < 0)
        return;
    // Linger switched on with a time of 0 makes close drop unsent data and send a reset, which
    // skips TIME_WAIT.
    const linger reset{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(c.fd);
    c.fd = -1;
}
