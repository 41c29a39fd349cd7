// One TCP connection of a socket component: a non-blocking descriptor watched by the event loop,
// the bytes received and not yet taken, and the bytes queued for sending.
//
// Framing lives here and nowhere else. A message is a run of bytes without NUL followed by one
// NUL; sendMessage() appends the NUL, takeMessage() cuts at it and hands out whole messages only,
// so the reader never sees the bytes between two messages. The search for the next NUL goes on
// where the last one stopped: a message that arrives a byte at a time is scanned once.
//
// Sending never blocks and never loses bytes: a message is appended to the connection's queue,
// and the write scheduler writes the queues on the event loop's passes, so that a burst of
// messages for one peer leaves in as few system calls as the kernel allows. A message for many
// connections of a server is stored once in its broadcast log, which a connection that keeps up
// follows with a cursor (platform/broadcast_log.h); each queue refers to the stored messages
// (platform/outgoing.h).
//
// A connection ends through close(reason) alone. An ending with an error (a send or a receive
// error) only marks the connection: its error event and its disconnect event run after the
// handler that caused it has returned, before the next socket event, so that no departure ever
// runs inside another handler's loop over the connections.
#pragma once

#include "broadcast_log.h"
#include "outgoing.h"
#include "read_allowance.h"
#include "socket_events.h"
#include "write_scheduler.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

// The error kinds of a socket event.
enum class ErrorEvent { General, Send, Receive, Connect, Disconnect, Accept };

// Why a connection ends; every way of ending goes through Connection::close with one of these.
enum class CloseReason {
    User,             // this side closes it (the disconnect command, a refusal): disconnect event
    PeerClosed,       // the peer ended its side: disconnect event
    ReceiveError,     // a receive failed or a message passed its limit: error, then disconnect
    SendError,        // a send failed or a queue passed its limit: error, then disconnect
    SendBudget,       // the unsent bytes of all connections passed their budget: a send error
    Kicked,           // closes once what is queued has been written, within KickDeadlineMs
    PeerReset,        // the peer reset it: error (disconnect kind); then a connection without a
                      // roster entry closes (nobody else knows of it), one with an entry ends as a
                      // send error, as the next send to it would have failed
    ComponentClosing, // the server closes, or the component goes: no events
};

class Connection;

// What a connection reports to the socket component that owns it.
class ConnectionOwner {
public:
    virtual void connectionReadable(Connection& c) = 0;                          // whole messages wait
    virtual void connectionFailed(Connection& c, ErrorEvent kind, int code) = 0; // the error event
    virtual void connectionClosing(Connection& c) = 0;                           // the disconnect event
    virtual void connectionAttemptDone(Connection& c, int code) = 0;             // 0: connected
    virtual void connectionSlowed(Connection&) {} // read more slowly from now on; once

protected:
    ~ConnectionOwner() = default;
};

// Whether a message counts against its connection's SendQueueLimit.
enum class SendBudget {
    Counted,
    Asked, // what the peer asked for itself (a newcomer's own join sequence), however long; once
           // per connection: what it asks for later counts
};

// Its places in the write scheduler's lists and in its server's broadcast log are theirs alone
// (ScheduledConnection, LogPlace).
class Connection final : public QObject,
                         private socket_events::Handler,
                         public ScheduledConnection,
                         public LogPlace {
public:
    // One receive takes at most this many bytes; more that is waiting is taken in further chunks.
    static constexpr qsizetype ReceiveChunk = 51200;
    // Chunks taken per readiness notice, so that one busy peer cannot starve the others.
    static constexpr int ChunksPerNotice = 16;
    // A peer that is read slowly is read one chunk at a time (what waits beyond it stays in the
    // system's buffers), and only once its allowance holds this many bytes: wake-ups of tens of
    // kilobytes each, never a few bytes at a time.
    static constexpr qsizetype SlowedReceiveBytes = 16384;
    // A message longer than this is a receive error, also while it still waits for its NUL:
    // a peer cannot make the host hold an endless message.
    static constexpr qsizetype MaxMessageBytes = 65536;
    // A peer that stops reading is cut off once this much (not counting what it asked for) is
    // queued for it.
    static constexpr qsizetype SendQueueLimit = 1 << 20;
    // A kicked peer that does not take its notice within this time is ended as a send error.
    static constexpr int KickDeadlineMs = 5000;

    // The owner is also the QObject parent, so that no connection outlives its component.
    Connection(int descriptor, ConnectionOwner& owner, QObject* parent, bool attemptPending = false);
    ~Connection() override;

    // Open: neither ending nor ended. A connection that is kicked stays open until it ends.
    bool isOpen() const { return state_ == State::Open; }
    bool isClosed() const { return state_ == State::Closed; }
    bool isAttemptPending() const { return attempting_; }

    // The next whole message without its NUL; nothing when none is complete, when the connection
    // is no longer open, or when its read allowance has run out (the message waits, and the read
    // event comes again once the allowance has grown). A message past MaxMessageBytes, complete
    // or not, is a receive error.
    std::optional<QByteArray> takeMessage();
    // From now on it is read at most as fast as a ReadAllowance lets it (platform/read_allowance.h):
    // the host's connections. Its end, too, waits behind the messages that wait.
    void limitReading();
    // The bytes received and not yet taken: the start of a message still on its way.
    QByteArrayView unreadBytes() const { return QByteArrayView(inbox_).sliced(readFrom_); }

    // Queues the text and its NUL. A queue past SendQueueLimit is a send error (see close).
    // During the disconnect event the connection still takes messages: they go out with the
    // close. On a connection that is ending, ended or kicked it sends nothing.
    void sendMessage(QByteArrayView text, SendBudget budget = SendBudget::Counted);
    // The same for a message of the broadcast log, stored once for all: what the log gives a
    // connection that does not follow it.
    void sendMessage(const outgoing::SharedMessage& message);
    // Messages prepared once for many connections, queued as they are.
    void sendMessages(const outgoing::Prepared& messages, SendBudget budget);
    // What is queued, and what the broadcast log holds after its cursor (for it or not).
    qsizetype queuedBytes() const {
        return outbox_.size() + (broadcastLog() ? broadcastLog()->behindBy(*this) : 0);
    }
    // Takes what the broadcast log holds for it into its queue, to be written as any message:
    // before anything else is queued, and when the log's end runs too far ahead of it.
    void catchUp() { takeFromLog(false); }

    // The one way a connection ends; code is the system's error number of an error ending.
    void close(CloseReason reason, int code = 0);
    // Why a connection that ends with an error ends, for its error event: the first error's reason.
    CloseReason endingReason() const { return endingReason_; }

    QByteArray peerAddress() const override; // dotted IPv4 text, empty when unknown
    // The peer's address (host order) as the accept gave it: the chat asks for it on every join,
    // and the system need not be asked again.
    void setPeerAddress(quint32 address);
    QByteArray localAddress() const; // dotted IPv4 text, empty when unknown

    // Set by the chat when the connection has a roster entry; roster messages go only to those.
    bool isJoined() const { return joined_; }
    // What the log holds from before it joined stays as it was: not for it when for joined ones.
    void markJoined();
    // How long the connection has been there.
    qint64 ageMs() const { return age_.elapsed(); }
    // When its peer last took bytes (its connection when it never did).
    std::chrono::steady_clock::time_point lastTookAt() const override { return lastTook_; }
    // The receive memory of the connection (the start of a message still on its way); that of all
    // is the write scheduler's receiveBytes().
    qsizetype receiveBytes() const { return inboxHeld_; }
    // Gives the memory of receive buffers that have gone back to the system, once a good part of
    // it has gone: blocks of tens of kilobytes otherwise stay with the program after their peers.
    static void giveBackReceiveMemory();

private:
    enum class State { Open, Ending, Closing, Closed };

    void socketReadable() override;
    void socketWritable() override;
    void attemptEnded(int error);
    void checkAttemptLater();
    void receive(bool& ended, int& error, qsizetype limit);
    qsizetype receiveLimit();
    void holdReading();
    void waitForAllowance();
    void resumeReading();
    void endReading(bool ended, int error);
    void writeQueued() override;
    void dropQueue();
    void markEnding(CloseReason reason, int code);
    void runEnding() override;
    void kick();
    void resetByPeer(int code);
    void closeNow();
    void release();
    void watchReadable(bool on);
    void watchWritable(bool on);
    void updateWatch();
    qsizetype countedBytes() const override;
    qsizetype heldBytes() const override;
    void endOverBudget() override;
    bool takesMessages() const;
    void noteQueued(qsizetype size, SendBudget budget, bool schedule = true);
    void noteReceiveMemory();
    // What catchUp does; writeFollows: the write follows at once, so nothing is scheduled.
    void takeFromLog(bool writeFollows);
    void stopFollowing();

    int descriptor_;
    ConnectionOwner& owner_;
    mutable QByteArray peerAddress_; // once known; a connection's peer never changes
    QElapsedTimer age_;
    State state_ = State::Open;
    QByteArray inbox_;
    qsizetype inboxHeld_ = 0; // inbox_'s memory as counted in the scheduler's receiveBytes()
    std::chrono::steady_clock::time_point lastTook_ = std::chrono::steady_clock::now();
    qsizetype readFrom_ = 0; // start of the next message in inbox_
    // How fast it is read, when it is limited; whether messages wait for the allowance, whether
    // it was ever slowed, whether it is to be read again, and how its peer ended while messages
    // waited (0: it ended its side; else the receive's error).
    std::unique_ptr<ReadAllowance> allowance_;
    bool held_ = false;
    bool slowed_ = false;
    bool resumeArmed_ = false;
    std::optional<int> heldEnd_;
    qsizetype scanFrom_ = 0; // where the search for its NUL goes on
    outgoing::Queue outbox_;
    // Bytes ever queued and ever written, and the stretch of them that the peer asked for.
    qint64 queuedTotal_ = 0, writtenTotal_ = 0, askedFrom_ = 0, askedTo_ = 0;
    ErrorEvent endingKind_ = ErrorEvent::General;
    CloseReason endingReason_ = CloseReason::User;
    int endingCode_ = 0;
    // What the event source watches it for: input (it is open and reads), and room to send (its
    // peer has not taken everything and a write would block, or its connect attempt is under way).
    bool watchedForInput_ = false;
    bool watchedForRoom_ = false;
    bool attempting_ = false;
    bool kicked_ = false;
    bool sendFailed_ = false; // ended by a send error: nothing more is written
    bool joined_ = false;
};

inline bool BroadcastLog::admits(const Audience& audience, const Connection& c) {
    return &c != audience.except && (!audience.joinedOnly || c.isJoined());
}
