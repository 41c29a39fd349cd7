#include "write_scheduler.h"

#include "connection.h"
#include "socket_events.h"

#include <QCoreApplication>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

QObject& postingContext() {
    static QObject context;
    return context;
}

} // namespace

WriteScheduler& WriteScheduler::instance() {
    static WriteScheduler scheduler;
    return scheduler;
}

WriteScheduler::ReadScope::ReadScope(Connection& c) : outer_(std::exchange(instance().reading_, &c)) {}

WriteScheduler::ReadScope::~ReadScope() { instance().reading_ = outer_; }

void WriteScheduler::queued(Connection& c) {
    if (&c == reading_ && !std::exchange(c.answering_, true))
        answers_.push_back(&c);
    if (!c.pending_)
        pushPending(c);
    // A newcomer's own join sequence, however long, is written first anyway: only what counts
    // against the queue's limit makes the others be written out of turn.
    if (c.countedBytes() > YieldQueueBytes)
        drainNext_ = true;
    postPass();
    if (heldInAll() > SendBudgetBytes)
        keepWithinBudget();
}

void WriteScheduler::received() {
    if (heldInAll() > SendBudgetBytes)
        keepWithinBudget();
}

qint64 WriteScheduler::heldInAll() {
    return outgoing::heldBytes() + Connection::allReceiveBytes();
}

void WriteScheduler::adopt(Connection& c) {
    c.registered_ = connections_.size();
    connections_.push_back(&c);
}

void WriteScheduler::forget(Connection& c) {
    // The last one takes its place.
    connections_[c.registered_] = connections_.back();
    connections_[c.registered_]->registered_ = c.registered_;
    connections_.pop_back();
    if (c.pending_)
        removePending(c);
    if (c.answering_)
        std::replace(answers_.begin(), answers_.end(), &c, static_cast<Connection*>(nullptr));
    std::replace(endings_.begin(), endings_.end(), &c, static_cast<Connection*>(nullptr));
    if (reading_ == &c)
        reading_ = nullptr;
}

void WriteScheduler::pushPending(Connection& c) {
    c.pending_ = true;
    c.pendingPrev_ = newest_;
    c.pendingNext_ = nullptr;
    (newest_ ? newest_->pendingNext_ : oldest_) = &c;
    newest_ = &c;
}

void WriteScheduler::removePending(Connection& c) {
    (c.pendingPrev_ ? c.pendingPrev_->pendingNext_ : oldest_) = c.pendingNext_;
    (c.pendingNext_ ? c.pendingNext_->pendingPrev_ : newest_) = c.pendingPrev_;
    c.pendingPrev_ = c.pendingNext_ = nullptr;
    c.pending_ = false;
}

void WriteScheduler::endLater(Connection& c) {
    endings_.push_back(&c);
    if (!std::exchange(endingsPosted_, true))
        QMetaObject::invokeMethod(
            &postingContext(),
            [this] {
                endingsPosted_ = false;
                runEndings();
            },
            Qt::QueuedConnection);
}

void WriteScheduler::runEndings() {
    while (!endings_.empty()) {
        Connection* c = endings_.front();
        endings_.pop_front();
        if (c)
            c->runEnding();
    }
}

void WriteScheduler::flushAll() {
    writeAnswers();
    while (oldest_)
        writeOldest();
}

void WriteScheduler::postPass() {
    if (!std::exchange(passPosted_, true))
        QMetaObject::invokeMethod(&postingContext(), [this] { pass(); }, Qt::QueuedConnection);
}

void WriteScheduler::pass() {
    passPosted_ = false;
    runEndings();
    if (std::exchange(drainNext_, false))
        return flushAll();
    writeAnswers();
    // The rest goes a few connections at a time; when input is waiting, the pass ends there and
    // the event loop takes the input first. What is still queued meanwhile grows, and leaves in
    // fewer and larger writes.
    for (int written = 0; oldest_; ++written) {
        if (written > 0 && written % WritesBetweenLooks == 0 && socket_events::anyReady()) {
            postPass();
            return;
        }
        writeOldest();
    }
}

void WriteScheduler::writeAnswers() {
    std::vector<Connection*> batch;
    batch.swap(answers_);
    for (Connection* c : batch)
        if (c) {
            c->answering_ = false;
            c->writeQueued();
        }
}

void WriteScheduler::writeOldest() {
    Connection& c = *oldest_;
    removePending(c);
    c.writeQueued();
}

// Each connection it ends says why in its error event, where the chat logs it.
void WriteScheduler::keepWithinBudget() {
    endWithinBudget(false);
    endWithinBudget(true);
}

// Ends connections (those that read only when reading is true) until the total is within the
// budget; how many it ended.
int WriteScheduler::endWithinBudget(bool reading) {
    struct Address {
        qint64 bytes = 0;
        std::vector<Connection*> holders; // the one whose peer took nothing for longest last
    };
    const auto now = std::chrono::steady_clock::now();
    const auto isReading = [now](const Connection& c) {
        return now - c.lastTookAt() < std::chrono::milliseconds(ReadingMs);
    };
    QHash<QByteArray, Address> addresses;
    for (Connection* c : connections_)
        if (c->isOpen() && c->queuedBytes() + c->receiveBytes() > 0 && (reading || !isReading(*c))) {
            Address& a = addresses[c->peerAddress()];
            a.bytes += c->queuedBytes() + c->receiveBytes();
            a.holders.push_back(c);
        }
    for (Address& a : addresses)
        std::sort(a.holders.begin(), a.holders.end(),
                  [](const Connection* x, const Connection* y) { return x->lastTookAt() > y->lastTookAt(); });
    int ended = 0;
    while (heldInAll() > SendBudgetBytes && !addresses.isEmpty()) {
        const auto most =
            std::max_element(addresses.begin(), addresses.end(),
                             [](const Address& x, const Address& y) { return x.bytes < y.bytes; });
        Connection* c = most->holders.back();
        most->holders.pop_back();
        most->bytes -= c->queuedBytes() + c->receiveBytes();
        if (most->holders.empty())
            addresses.erase(most);
        c->close(CloseReason::SendBudget, ENOBUFS); // drops its queue
        ++ended;
    }
    return ended;
}
