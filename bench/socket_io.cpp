#include "socket_io.h"

#include <arpa/inet.h>
#include <atomic>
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

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The host takes at most 256 connections and 1,000 roster entries from one address: the
// participants come from loopback addresses of their own, this many from each (127.0.1.1 on).
constexpr int ClientsPerSource = 200;

// The next participant's own address, chosen before its connect; false when it cannot be bound.
bool bindNextSource(int fd) {
    static std::atomic<std::uint32_t> connects = 0;
    sockaddr_in source = loopback(0);
    source.sin_addr.s_addr = htonl((127u << 24) + (1u << 8) + 1 + connects++ / ClientsPerSource);
    // The port is chosen with the connect, from the whole four-tuple.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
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
    const int high = ::dup2(STDERR_FILENO, count);
    if (high >= 0)
        ::close(high);
}

int startConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A participant's line leaves at once, whatever is still unacknowledged.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    if (!bindNextSource(fd) ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno != EINPROGRESS)) {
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
            if (std::size_t(n) < ReadChunk)
                break;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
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
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    return true;
}

void closeAbortively(Client& c) {
    if (c.fd < 0)
        return;
    const linger reset{1, 0};
    ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(c.fd);
    c.fd = -1;
}
