#include "connection.h"

#include "socket_system.h"
#include "write_scheduler.h"

#include <QTimer>

#include <cerrno>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

QByteArray dottedText(const in_addr& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QByteArray(text);
}

QByteArray dottedAddress(int descriptor, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0 || address.sin_family != AF_INET)
        return {};
    return dottedText(address.sin_addr);
}

// The most that every connection's receive buffer held together since memory was last given back.
qint64 receivePeak = 0;
// Receive memory that must have gone before it is given back: the walk of the heap costs time.
constexpr qint64 GiveBackBytes = qint64(16) << 20;

} // namespace

// The receive buffers count in the budget of all that the host holds for its peers.
void Connection::noteReceiveMemory() {
    const qsizetype now = inbox_.capacity();
    WriteScheduler& scheduler = WriteScheduler::instance();
    scheduler.receiveBytesChanged(now - std::exchange(inboxHeld_, now));
    receivePeak = std::max(receivePeak, scheduler.receiveBytes());
}

void Connection::giveBackReceiveMemory() {
    const qint64 held = WriteScheduler::instance().receiveBytes();
    if (receivePeak - held < GiveBackBytes)
        return;
    receivePeak = held;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

Connection::Connection(int descriptor, ConnectionOwner& owner, QObject* parent, bool attemptPending)
    : QObject(parent), descriptor_(descriptor), owner_(owner), outbox_(WriteScheduler::instance().pool()),
      attempting_(attemptPending) {
    age_.start();
    WriteScheduler::instance().adopt(*this);
    watchedForInput_ = !attempting_;
    watchedForRoom_ = attempting_;
    updateWatch();
    if (attempting_ && socket_system::AttemptCheckMs > 0)
        checkAttemptLater();
}

void Connection::checkAttemptLater() {
    QTimer::singleShot(socket_system::AttemptCheckMs, this, [this] {
        if (!attempting_ || state_ != State::Open)
            return;
        if (const int error = socket_system::connectResult(descriptor_); error != 0)
            attemptEnded(error);
        else
            checkAttemptLater();
    });
}

Connection::~Connection() {
    release();
    WriteScheduler::instance().forget(*this);
}

std::optional<QByteArray> Connection::takeMessage() {
    if (state_ != State::Open || held_)
        return std::nullopt;
    const qsizetype nul = inbox_.indexOf('\0', scanFrom_);
    const qsizetype end = nul < 0 ? inbox_.size() : nul;
    if (end - readFrom_ > MaxMessageBytes) {
        close(CloseReason::ReceiveError, socket_system::MessageTooLong);
        return std::nullopt;
    }
    if (nul < 0) {
        scanFrom_ = inbox_.size();
        return std::nullopt;
    }
    if (allowance_ && !allowance_->takeMessage()) {
        holdReading();
        return std::nullopt;
    }
    QByteArray message = inbox_.sliced(readFrom_, nul - readFrom_);
    readFrom_ = scanFrom_ = nul + 1;
    return message;
}

void Connection::limitReading() {
    allowance_ = std::make_unique<ReadAllowance>();
}

// The messages that wait are taken when the allowance has grown; meanwhile nothing is received.
void Connection::holdReading() {
    held_ = true;
    waitForAllowance();
}

// Nothing more is received until the allowance has grown: for messages, or for bytes.
void Connection::waitForAllowance() {
    watchReadable(false);
    if (!std::exchange(slowed_, true))
        owner_.connectionSlowed(*this);
    if (std::exchange(resumeArmed_, true))
        return;
    QTimer::singleShot(ReadAllowance::ResumeMs, this, [this] { resumeReading(); });
}

// As a read event without new bytes: the messages that waited first, then the end that waited
// behind them, or reading again.
void Connection::resumeReading() {
    resumeArmed_ = false;
    WriteScheduler::instance().runEndings();
    if (state_ != State::Open)
        return;
    if (std::exchange(held_, false)) {
        const WriteScheduler::ReadScope scope(*this);
        owner_.connectionReadable(*this);
        if (state_ != State::Open || held_)
            return;
    }
    if (heldEnd_) {
        const int code = *std::exchange(heldEnd_, std::nullopt);
        return endReading(code == 0, code);
    }
    watchReadable(true);
}

void Connection::sendMessage(QByteArrayView text, SendBudget budget) {
    catchUp();
    if (!takesMessages())
        return;
    outbox_.appendOwn(text);
    noteQueued(text.size() + 1, budget);
}

void Connection::sendMessage(const outgoing::SharedMessage& message) {
    catchUp();
    if (!takesMessages())
        return;
    // A peer that is not taking its bytes keeps its own copy: it must not keep the shared block
    // of everybody's later traffic alive.
    if (watchedForRoom_)
        outbox_.appendCopy(message);
    else
        outbox_.append(message);
    noteQueued(message.size(), SendBudget::Counted);
}

void Connection::sendMessages(const outgoing::Prepared& messages, SendBudget budget) {
    catchUp();
    if (!takesMessages() || messages.size() == 0)
        return;
    outbox_.append(messages);
    noteQueued(messages.size(), budget);
}

// After a send error nothing more is written: the rest of a message the peer has part of was
// dropped, and whatever followed would be glued onto that part.
bool Connection::takesMessages() const {
    return (state_ == State::Open && !kicked_) || (state_ == State::Closing && !sendFailed_);
}

void Connection::markJoined() {
    catchUp();
    joined_ = true;
}

void Connection::takeFromLog(bool writeFollows) {
    if (!broadcastLog() || !followsLog())
        return;
    if (const qsizetype taken = broadcastLog()->takeInto(*this, outbox_); taken > 0)
        noteQueued(taken, SendBudget::Counted, !writeFollows);
}

// From now on it is given every message of the log itself, as it comes.
void Connection::stopFollowing() {
    if (broadcastLog())
        broadcastLog()->stopFollowing(*this);
}

void Connection::noteQueued(qsizetype size, SendBudget budget, bool schedule) {
    const qint64 before = queuedTotal_;
    queuedTotal_ += size;
    // The exemption is one stretch per connection: a peer that asks again and again (a "j" after
    // every few hundred kilobytes it does not read) must not keep its queue outside its limit.
    if (budget == SendBudget::Asked && (askedTo_ == 0 || askedTo_ == before)) {
        if (askedTo_ == 0)
            askedFrom_ = before;
        askedTo_ = queuedTotal_;
    }
    // While its disconnect event runs the connection still takes messages: they go out with the
    // close's last write.
    if (schedule)
        WriteScheduler::instance().queued(*this, budget == SendBudget::Asked);
    if (state_ == State::Open && countedBytes() > SendQueueLimit)
        close(CloseReason::SendError, socket_system::NoBuffers);
}

qsizetype Connection::countedBytes() const {
    const qint64 asked = std::max<qint64>(0, askedTo_ - std::max(askedFrom_, writtenTotal_));
    return outbox_.size() - qsizetype(asked);
}

qsizetype Connection::heldBytes() const {
    return isOpen() ? queuedBytes() + receiveBytes() : 0;
}

void Connection::endOverBudget() {
    close(CloseReason::SendBudget, socket_system::NoBuffers);
}

void Connection::close(CloseReason reason, int code) {
    if (state_ == State::Closing || state_ == State::Closed)
        return;
    switch (reason) {
    case CloseReason::ComponentClosing:
        release();
        return;
    case CloseReason::User:
    case CloseReason::PeerClosed:
        closeNow();
        return;
    case CloseReason::Kicked:
        kick();
        return;
    case CloseReason::PeerReset:
        resetByPeer(code);
        return;
    case CloseReason::ReceiveError:
    case CloseReason::SendError:
    case CloseReason::SendBudget:
        markEnding(reason, code);
        return;
    }
}

// The first error wins; what is queued for a peer that failed a send will never reach it.
void Connection::markEnding(CloseReason reason, int code) {
    if (state_ != State::Open)
        return;
    if (reason == CloseReason::ReceiveError)
        catchUp(); // what was sent before the error still goes out with the close
    if (state_ != State::Open)
        return;
    stopFollowing();
    state_ = State::Ending;
    const bool send = reason != CloseReason::ReceiveError;
    endingKind_ = send ? ErrorEvent::Send : ErrorEvent::Receive;
    endingReason_ = reason;
    endingCode_ = code;
    if (send) {
        sendFailed_ = true;
        dropQueue();
    }
    watchReadable(false);
    WriteScheduler::instance().endLater(*this);
}

// The error event, then the disconnect event unless the error handler closed it already.
void Connection::runEnding() {
    if (state_ != State::Ending)
        return;
    owner_.connectionFailed(*this, endingKind_, endingCode_);
    if (state_ == State::Ending)
        closeNow();
}

void Connection::kick() {
    if (state_ != State::Open || kicked_)
        return;
    catchUp();
    if (state_ != State::Open)
        return;
    stopFollowing();
    kicked_ = true;
    if (outbox_.isEmpty()) {
        closeNow();
        return;
    }
    QTimer::singleShot(KickDeadlineMs, this,
                       [this] { close(CloseReason::SendError, socket_system::TimedOut); });
}

// A peer that reset its connection (one that closed with the greeting unread does) reads nothing
// more: kept, it would hold its descriptor until a send failed, and nothing may ever be sent to
// one that never joined.
void Connection::resetByPeer(int code) {
    if (state_ != State::Open)
        return;
    watchReadable(false);
    owner_.connectionFailed(*this, ErrorEvent::Disconnect, code);
    if (state_ != State::Open)
        return;
    if (joined_)
        markEnding(CloseReason::SendError, code);
    else
        closeNow();
}

void Connection::closeNow() {
    // What the log holds for it goes with the release's last write, as what it was given does.
    if (broadcastLog() && followsLog())
        broadcastLog()->takeInto(*this, outbox_);
    stopFollowing();
    state_ = State::Closing;
    owner_.connectionClosing(*this);
    release();
}

void Connection::release() {
    if (BroadcastLog* log = broadcastLog()) {
        if (followsLog())
            log->takeInto(*this, outbox_);
        log->remove(*this);
    }
    if (descriptor_ < 0)
        return;
    // What is still queued gets one last try; nobody waits for it. After a send error nothing is.
    if (!outbox_.isEmpty() && !sendFailed_)
        (void)outbox_.writeTo(descriptor_);
    dropQueue();
    inbox_ = QByteArray();
    noteReceiveMemory();
    readFrom_ = scanFrom_ = 0;
    watchedForInput_ = watchedForRoom_ = false;
    socket_events::forget(descriptor_);
    socket_system::close(descriptor_);
    descriptor_ = -1;
    state_ = State::Closed;
}

void Connection::dropQueue() {
    outbox_.clear();
}

QByteArray Connection::peerAddress() const {
    if (descriptor_ < 0)
        return {};
    if (peerAddress_.isEmpty())
        peerAddress_ = dottedAddress(descriptor_, true);
    return peerAddress_;
}

void Connection::setPeerAddress(quint32 address) {
    in_addr network{};
    network.s_addr = htonl(address);
    peerAddress_ = dottedText(network);
}

QByteArray Connection::localAddress() const { return descriptor_ < 0 ? QByteArray() : dottedAddress(descriptor_, false); }

void Connection::socketReadable() {
    if (state_ != State::Open || held_)
        return;
    const qsizetype limit = receiveLimit();
    if (limit == 0)
        return waitForAllowance();
    bool ended = false;
    int error = 0;
    const qsizetype before = inbox_.size() - readFrom_;
    receive(ended, error, limit);
    const qsizetype received = inbox_.size() - readFrom_ - before;
    if (allowance_)
        allowance_->received(received);
    noteReceiveMemory();
    WriteScheduler::instance().received();
    if (state_ != State::Open)
        return; // ended by the budget
    if (received > 0) {
        const WriteScheduler::ReadScope scope(*this);
        owner_.connectionReadable(*this);
    }
    if (state_ != State::Open)
        return;
    endReading(ended, error);
    // Its bytes for now are spent: it waits at once, not at its next read event.
    if (state_ == State::Open && !held_ && receiveLimit() == 0)
        waitForAllowance();
}

// The peer's end, or a receive's error, comes after the messages before it: while some wait for
// the allowance, it waits with them.
void Connection::endReading(bool ended, int error) {
    if (!ended && error == 0)
        return;
    if (held_) {
        heldEnd_ = ended ? 0 : error;
        return;
    }
    if (ended) {
        close(CloseReason::PeerClosed);
    } else if (error == socket_system::ConnectionReset) {
        close(CloseReason::PeerReset, error);
    } else {
        close(CloseReason::ReceiveError, error);
    }
}

// What may be received now: nothing while the allowance holds less than a slowed receive, so that
// a peer held at its byte rate is read in pieces of that size, never a few bytes at a time.
qsizetype Connection::receiveLimit() {
    const qsizetype most = slowed_ ? ReceiveChunk : ChunksPerNotice * ReceiveChunk;
    if (!allowance_)
        return most;
    const qint64 allowed = allowance_->bytesAllowed();
    return allowed < SlowedReceiveBytes ? 0 : std::min<qsizetype>(most, allowed);
}

// Appends what is waiting, up to limit bytes in a few chunks, behind the bytes not yet taken.
void Connection::receive(bool& ended, int& error, qsizetype limit) {
    // What was taken goes before the new bytes arrive; the tail that remains moves once.
    if (readFrom_ > 0) {
        inbox_.remove(0, readFrom_);
        scanFrom_ -= readFrom_;
        readFrom_ = 0;
        if (inbox_.isEmpty())
            inbox_ = QByteArray(); // an idle connection keeps no receive memory of its own
    }
    // One shared receive buffer for every connection.
    static char buffer[ReceiveChunk];
    for (int chunk = 0; chunk < ChunksPerNotice && limit > 0; ++chunk) {
        const qsizetype wanted = std::min(ReceiveChunk, limit);
        const ssize_t n = socket_system::receive(descriptor_, buffer, std::size_t(wanted));
        const int code = n < 0 ? socket_system::lastError() : 0;
        if (n > 0) {
            inbox_.append(buffer, n);
            limit -= n;
            if (n < wanted)
                return;
        } else if (n == 0) {
            ended = true;
            return;
        } else if (code == socket_system::Interrupted) {
            continue;
        } else {
            if (!socket_system::wouldBlock(code))
                error = code;
            return;
        }
    }
}

void Connection::socketWritable() {
    if (state_ != State::Open)
        return;
    if (!attempting_) {
        writeQueued();
        return;
    }
    attemptEnded(socket_system::connectResult(descriptor_));
}

void Connection::attemptEnded(int error) {
    attempting_ = false;
    watchWritable(false);
    if (error == 0)
        watchReadable(true);
    if (state_ != State::Open) // its registration failed: the ending reports it
        return;
    owner_.connectionAttemptDone(*this, error);
}

void Connection::writeQueued() {
    if (state_ != State::Open)
        return;
    takeFromLog(true);
    if (state_ != State::Open)
        return;
    while (!outbox_.isEmpty()) {
        const ssize_t n = outbox_.writeTo(descriptor_);
        const int code = n < 0 ? socket_system::lastError() : 0;
        if (n > 0) {
            writtenTotal_ += n;
            lastTook_ = std::chrono::steady_clock::now();
            outbox_.consume(n);
        } else if (code == socket_system::Interrupted) {
            continue;
        } else if (socket_system::wouldBlock(code)) {
            // A peer that does not keep up holds its bytes itself, not the blocks it shares, and
            // is given every later message itself.
            outbox_.keepPrivately();
            stopFollowing();
            watchWritable(true);
            return;
        } else {
            close(CloseReason::SendError, code);
            return;
        }
    }
    watchWritable(false);
    if (kicked_)
        closeNow();
    else if (broadcastLog())
        broadcastLog()->follow(*this); // everything is written: it follows the log again from its end
}

void Connection::watchReadable(bool on) {
    watchedForInput_ = on;
    updateWatch();
}

void Connection::watchWritable(bool on) {
    watchedForRoom_ = on;
    updateWatch();
}

// A connection that the event source cannot watch would never be read or written again: it ends
// as a receive error with the system's reason, like any other.
void Connection::updateWatch() {
    if (const int code = socket_events::watch(descriptor_, *this, watchedForInput_, watchedForRoom_))
        close(CloseReason::ReceiveError, code);
}
