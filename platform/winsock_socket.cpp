// The socket calls on Windows (socket_system.h), through Winsock 2. Winsock is started on the
// first socket; its codes come from WSAGetLastError(), and a send raises no signal there.
#include "socket_system.h"

#include <mstcpip.h>
#include <windows.h>

#include <algorithm>

namespace socket_system {
namespace {

// As many pieces as one WSASend takes from the queue: the queue hands over no more than this.
constexpr int PiecesPerSend = 64;

void startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

// Non-blocking, and not inherited by the programs this one starts (the help viewer's browser).
int prepared(SOCKET s) {
    if (s == INVALID_SOCKET)
        return -1;
    u_long on = 1;
    if (::ioctlsocket(s, FIONBIO, &on) != 0) {
        const int code = WSAGetLastError();
        ::closesocket(s);
        WSASetLastError(code);
        return -1;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return int(s);
}

SOCKET handle(int socket) {
    return SOCKET(unsigned(socket));
}

} // namespace

int lastError() {
    return WSAGetLastError();
}

bool wouldBlock(int code) {
    return code == WSAEWOULDBLOCK;
}

bool isResourceShortage(int code) {
    return code == WSAEMFILE || code == WSAENOBUFS || code == WSA_NOT_ENOUGH_MEMORY ||
           code == ERROR_NOT_ENOUGH_MEMORY;
}

QString errorDescription(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString description = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    ::LocalFree(text);
    return description.isEmpty() ? QStringLiteral("Winsock error") : description;
}

int openStream() {
    startWinsock();
    return prepared(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

int acceptStream(int listening, quint32* peerAddress) {
    sockaddr_storage address{};
    int length = sizeof address;
    const int socket = prepared(::accept(handle(listening), reinterpret_cast<sockaddr*>(&address), &length));
    if (peerAddress)
        *peerAddress = socket >= 0 && address.ss_family == AF_INET
                           ? ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr)
                           : 0;
    return socket;
}

ssize_t sendPieces(int socket, const iovec* pieces, int count) {
    WSABUF buffers[PiecesPerSend];
    const int n = std::min(count, PiecesPerSend);
    for (int i = 0; i < n; ++i) {
        buffers[i].buf = static_cast<char*>(pieces[i].iov_base);
        buffers[i].len = ULONG(pieces[i].iov_len);
    }
    DWORD sent = 0;
    if (::WSASend(handle(socket), buffers, DWORD(n), &sent, 0, nullptr, nullptr) != 0)
        return -1;
    return ssize_t(sent);
}

ssize_t receive(int socket, char* buffer, std::size_t size) {
    return ::recv(handle(socket), buffer, int(std::min<std::size_t>(size, INT_MAX)), 0);
}

ssize_t send(int socket, const char* bytes, std::size_t size) {
    return ::send(handle(socket), bytes, int(std::min<std::size_t>(size, INT_MAX)), 0);
}

void shutdownSending(int socket) {
    ::shutdown(handle(socket), SD_SEND);
}

void close(int socket) {
    ::closesocket(handle(socket));
}

// Windows' SO_REUSEADDR would let another program bind a port that is listening; the exclusive
// use is what POSIX systems give by default, and a port with lingering connections binds anyway.
void prepareListening(int socket) {
    const BOOL on = TRUE;
    ::setsockopt(handle(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

void sendWithoutDelay(int socket) {
    const BOOL on = TRUE;
    ::setsockopt(handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void keepAlive(int socket, int idleS, int intervalS, int) {
    tcp_keepalive values{1, ULONG(idleS) * 1000, ULONG(intervalS) * 1000};
    DWORD returned = 0;
    ::WSAIoctl(handle(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
               nullptr);
}

bool wakeAfter(int, int) {
    return true;
}

int connectResult(int socket) {
    int error = 0;
    int length = sizeof error;
    ::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    return error;
}

bool anyReadyNow(pollfd* sockets, std::size_t count) {
    return ::WSAPoll(sockets, ULONG(count), 0) > 0;
}

} // namespace socket_system
