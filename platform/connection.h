// One TCP connection of a socket component: a non-blocking descriptor watched by the event loop,
// the bytes received and not yet taken, and the bytes queued for sending.
//
// Sending never blocks and never loses bytes: a message is appended to the connection's queue,
// and every queued connection is written once per pass of the event loop, so that a burst of
// messages for one peer leaves in as few system calls as the kernel allows. The bytes on the wire
// are exactly the messages in the order sent.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>

// Every socket of the components is watched through one epoll set, which the event loop watches
// as one descriptor: a pass of the loop costs the same with five connections or five thousand.
namespace socket_events {

class Handler {
public:
    virtual void socketReadable() = 0; // data, the end of the stream, or an error
    virtual void socketWritable() = 0; // room to send, or an error

protected:
    ~Handler() = default;
};

// Watches the descriptor for reading, writing, both or (with neither) nothing for now.
void watch(int descriptor, Handler& handler, bool read, bool write);
// Before the descriptor is closed: its events, even those already fetched, reach nobody.
void forget(int descriptor);
// Whether some watched socket is ready right now: work waits for the event loop.
bool anyReady();

} // namespace socket_events

// The error kinds of a socket event, in the order the chat's handlers number them.
enum class ErrorEvent { General = 0, Send = 1, Receive = 2, Connect = 3, Disconnect = 4, Accept = 5 };

class Connection;

// What a connection reports to the socket component that owns it.
class ConnectionOwner {
public:
    virtual void connectionReadable(Connection& c) = 0;                    // new bytes in the inbox
    virtual void connectionFailed(Connection& c, ErrorEvent kind, int code) = 0; // the error event
    virtual void connectionClosing(Connection& c) = 0;                     // the disconnect event
    virtual void connectionAttemptDone(Connection& c, int code) = 0;       // 0: connected

protected:
    ~ConnectionOwner() = default;
};

class Connection : public QObject, private socket_events::Handler {
public:
    // One receive takes at most this many bytes; more that is waiting is taken in further chunks.
    static constexpr qsizetype ReceiveChunk = 51200;
    // Chunks taken per readiness notice, so that one busy peer cannot starve the others.
    static constexpr int ChunksPerNotice = 16;
    // A peer that stops reading is cut off once this much is queued for it.
    static constexpr qsizetype SendQueueLimit = 1 << 20;

    // The owner is also the QObject parent, so that no connection outlives its component.
    Connection(int descriptor, ConnectionOwner& owner, QObject* parent, bool attemptPending = false);
    ~Connection() override;

    bool isOpen() const { return descriptor_ >= 0 && !closing_; }
    bool isAttemptPending() const { return attempting_; }

    // Bytes received and not yet taken as whole messages; the reader owns what it keeps here.
    QByteArray& inbox() { return inbox_; }

    // Queues the text and its NUL. A queue past SendQueueLimit is a send error: the owner's error
    // event, then the close, both inside this call. During the disconnect event it is still
    // sent, with the close; on a closed connection it sends nothing.
    void sendMessage(QByteArrayView text);
    qsizetype queuedBytes() const { return outbox_.size(); }

    // Closes the connection; the owner's disconnect event fires inside, while it is still open.
    void close();
    // A send or receive error: the owner's error event, then the close.
    void fail(ErrorEvent kind, int code);
    // Closes once everything queued so far has been written (a kicked peer gets its notice first).
    void closeWhenSent();
    // Closes the descriptor without any event (the server closing all its connections).
    void closeSilently();

    QByteArray peerAddress() const;  // dotted IPv4 text, empty when unknown
    QByteArray localAddress() const; // dotted IPv4 text, empty when unknown

    // Set by the chat when the connection has a roster entry; roster messages go only to those.
    bool isJoined() const { return joined_; }
    void markJoined() { joined_ = true; }

    // Writes every connection that has queued bytes.
    static void flushAll();
    // The event loop's pass of writing, queued by the first send after the last pass: first the
    // answers to the connections read since, then the others, oldest first, until all are written
    // or some socket is ready; then the rest waits for the next pass.
    static void flushPass();

private:
    void socketReadable() override;
    void socketWritable() override;
    void writeQueued();
    void queueForFlush();
    static void writeAnswers();
    static void writeOldest();
    void finishClose();
    void watchReadable(bool on);
    void watchWritable(bool on);

    int descriptor_;
    ConnectionOwner& owner_;
    QByteArray inbox_;
    QByteArray outbox_;
    bool reading_ = false;
    bool writing_ = false;
    bool attempting_ = false;
    bool closing_ = false;
    bool closeWhenSent_ = false;
    bool queued_ = false;   // in the queue of connections to write
    bool answering_ = false; // among the answers written first
    bool joined_ = false;
};
