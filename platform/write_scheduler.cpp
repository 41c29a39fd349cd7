#include "write_scheduler.h"

#include "connection.h"
#include "socket_events.h"
#include "socket_system.h"

#include <QCoreApplication>

#include <algorithm>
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
    if (outgoing::heldBytes() > SendBudgetBytes)
        keepWithinBudget();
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
    while (outgoing::heldBytes() > SendBudgetBytes) {
        Connection* largest = nullptr;
        for (Connection* c : connections_)
            if (c->isOpen() && (!largest || c->queuedBytes() > largest->queuedBytes()))
                largest = c;
        if (!largest)
            break;
        largest->close(CloseReason::SendBudget, socket_system::NoBuffers); // drops its queue
    }
}
