// A peer on a plain descriptor of the system's, for what a Qt socket does not do: a TCP
// connection to 127.0.0.1 or one end of a socket pair, that sends exactly the bytes it is given,
// reads only when asked (so that it can stop reading altogether), ends its sending side alone,
// or ends with a reset.
#pragma once

#include <QByteArray>

#include <utility>

class DescriptorPeer {
public:
    // A connection to 127.0.0.1:port, made before it returns (closed when it failed). With
    // receiveBufferBytes, the receive buffer is asked for first: the system raises a tiny one to
    // its least.
    static DescriptorPeer connectTo(quint16 port, int receiveBufferBytes = 0);
    // Both ends of a new socket pair, non-blocking; with bufferBytes, each end's send and receive
    // buffers are asked for that size.
    static std::pair<DescriptorPeer, DescriptorPeer> socketPair(int bufferBytes = 0);

    DescriptorPeer() = default;
    explicit DescriptorPeer(int fd) : fd_(fd) {}
    ~DescriptorPeer();
    DescriptorPeer(DescriptorPeer&& other) noexcept;
    DescriptorPeer& operator=(DescriptorPeer&& other) noexcept;

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // Hands the descriptor over (to a server that adopts it as a connection): this peer is closed.
    int release() { return std::exchange(fd_, -1); }

    // Sends the bytes in one call, never raising SIGPIPE; the count the system took, -1 on an error.
    qint64 sendRaw(const QByteArray& bytes);
    qint64 send(const QByteArray& text) { return sendRaw(text + '\0'); } // one message and its NUL

    // Reads everything that waits, without blocking, onto received(); true when it stopped because
    // nothing more waits, false once the other side has ended (atEnd()) or on another error.
    bool receiveWaiting();
    bool atEnd() const { return atEnd_; } // the other side ended the connection, orderly or with a reset
    const QByteArray& received() const { return received_; }
    // What was received since the last take.
    QByteArray takeReceived() { return std::exchange(received_, {}); }

    void shutdownWrite(); // ends its sending side only (half close) and can go on reading
    void reset();         // closes with a reset (RST) instead of the orderly end

private:
    int fd_ = -1;
    bool atEnd_ = false;
    QByteArray received_;
};
