// The system's socket calls that differ between POSIX systems and Windows (Winsock), in one
// place: every socket of the components is non-blocking, closed on exec where that exists, and a
// send to a peer that has gone raises no SIGPIPE. A socket is an int on both: a Winsock SOCKET is
// a kernel handle, and those fit in 32 bits. Error codes are the system's own (errno there,
// WSAGetLastError() here) and are named below for the components that act on them.
// posix_socket.cpp and winsock_socket.cpp implement it.
#pragma once

#include <QString>

#include <cstddef>
#include <sys/types.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// A piece of a gathered write in POSIX's form; the Windows send turns the pieces into WSABUFs.
struct iovec {
    void* iov_base;
    std::size_t iov_len;
};
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
struct iovec;
#endif

namespace socket_system {

#ifdef _WIN32
// Winsock tells the end of a connect() attempt once, and Wine loses that notice when the attempt
// failed before Qt's watch of the socket began (Qt begins it from the event loop): a pending
// attempt looks at its socket's error now and then.
constexpr int AttemptCheckMs = 100;
constexpr int WouldBlock = WSAEWOULDBLOCK;
constexpr int Interrupted = WSAEINTR;
constexpr int ConnectPending = WSAEWOULDBLOCK; // a non-blocking connect() under way
constexpr int AccessDenied = WSAEACCES;
constexpr int AddressInUse = WSAEADDRINUSE;
constexpr int AddressNotAvailable = WSAEADDRNOTAVAIL;
constexpr int NetworkUnreachable = WSAENETUNREACH;
constexpr int HostUnreachable = WSAEHOSTUNREACH;
constexpr int ConnectionAborted = WSAECONNABORTED;
constexpr int ConnectionReset = WSAECONNRESET;
constexpr int ConnectionRefused = WSAECONNREFUSED;
constexpr int TimedOut = WSAETIMEDOUT;
constexpr int MessageTooLong = WSAEMSGSIZE;
constexpr int NoBuffers = WSAENOBUFS;
constexpr int TooManySockets = WSAEMFILE;
constexpr int NotASocket = WSAENOTSOCK;
#else
constexpr int AttemptCheckMs = 0; // the event source tells every attempt's end
constexpr int WouldBlock = EWOULDBLOCK;
constexpr int Interrupted = EINTR;
constexpr int ConnectPending = EINPROGRESS;
constexpr int AccessDenied = EACCES;
constexpr int AddressInUse = EADDRINUSE;
constexpr int AddressNotAvailable = EADDRNOTAVAIL;
constexpr int NetworkUnreachable = ENETUNREACH;
constexpr int HostUnreachable = EHOSTUNREACH;
constexpr int ConnectionAborted = ECONNABORTED;
constexpr int ConnectionReset = ECONNRESET;
constexpr int ConnectionRefused = ECONNREFUSED;
constexpr int TimedOut = ETIMEDOUT;
constexpr int MessageTooLong = EMSGSIZE;
constexpr int NoBuffers = ENOBUFS;
constexpr int TooManySockets = EMFILE;
constexpr int NotASocket = EBADF;
#endif

// The code of the last socket call of this thread that failed.
int lastError();
// Nothing to do now: the call would have had to wait (EAGAIN and EWOULDBLOCK on POSIX systems).
bool wouldBlock(int code);
// The system ran out of descriptors, handles, buffers or memory.
bool isResourceShortage(int code);
// The system's own text for a code, in the system's language.
QString errorDescription(int code);

// A new IPv4 stream socket; -1 with the error set when the system has none to give.
int openStream();
// The next connection waiting on a listening socket; -1 with the error set when there is none.
// peerAddress, when given, receives the peer's IPv4 address in host order (0 when it has none).
int acceptStream(int listening, quint32* peerAddress = nullptr);
// Sends the pieces in order in one call, without blocking and without SIGPIPE; the number of
// bytes taken, or -1 with the error set.
ssize_t sendPieces(int socket, const iovec* pieces, int count);
// Receives what is waiting, without blocking: the number of bytes, 0 at the end of the stream,
// or -1 with the error set.
ssize_t receive(int socket, char* buffer, std::size_t size);
// Sends the bytes in one call, as sendPieces does with one piece.
ssize_t send(int socket, const char* bytes, std::size_t size);
// Nothing more will be sent: the peer reads the end of the stream after what is under way.
void shutdownSending(int socket);
void close(int socket);

// Lets a listening socket bind its port again while connections of an earlier one linger, and
// nobody else bind it while it listens.
void prepareListening(int socket);
// Small messages leave at once (no Nagle delay).
void sendWithoutDelay(int socket);
// Keep-alive probes after idleS seconds of silence, every intervalS, given up after probes (Windows
// sets the first two; its number of probes is the system's).
void keepAlive(int socket, int idleS, int intervalS, int probes);
// The socket wakes its reader once this many bytes wait (SO_RCVLOWAT); false when it cannot be
// set. Windows has no such mark: every arrival wakes the reader there, and this does nothing.
bool wakeAfter(int socket, int bytes);
// The error of a non-blocking connect() that has ended; 0 when it connected.
int connectResult(int socket);

// Whether any of the sockets is ready for what it asks, without waiting.
bool anyReadyNow(pollfd* sockets, std::size_t count);

} // namespace socket_system
