#include "write_scheduler.h"

#include "broadcast_log.h"
#include "connection.h"
#include "socket_events.h"
#include "socket_system.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

QObject& postingContext() {
    static QObject context;
    return context;
}

qint64 nowMs() {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

WriteScheduler& WriteScheduler::instance() {
    static WriteScheduler scheduler;
    return scheduler;
}

WriteScheduler::ReadScope::ReadScope(Connection& c, Answer answer)
    : c_(c), outer_(std::exchange(instance().reading_, &c)),
      outerAnswer_(std::exchange(instance().answer_, answer)) {}

WriteScheduler::ReadScope::~ReadScope() {
    WriteScheduler& scheduler = instance();
    scheduler.reading_ = outer_;
    if (std::exchange(scheduler.answer_, outerAnswer_) == Answer::AtEnd)
        scheduler.writeAnswer(c_);
}

void WriteScheduler::queued(Connection& c, bool asked) {
    // A newcomer's own join sequence, however long, is written first anyway: only what counts
    // against the queue's limit makes the others be written out of turn.
    if (c.countedBytes() > YieldQueueBytes && !std::exchange(drainNext_, true))
        postPass();
    if (outgoing::heldBytes() > SendBudgetBytes)
        keepWithinBudget();
    if (&c == reading_) {
        if (asked)
            ++newcomers_;
        // Written as its read event ends: no pass needed for it.
        if (answer_ == ReadScope::Answer::AtEnd) {
            c.answering_ = true;
            return;
        }
        if (!std::exchange(c.answering_, true))
            answers_.push_back(&c);
    }
    if (!c.pending_)
        pushPending(c);
    postPass();
}

void WriteScheduler::adoptLog(BroadcastLog& log) {
    logs_.push_back(&log);
}

void WriteScheduler::forgetLog(BroadcastLog& log) {
    std::erase(logs_, &log);
}

void WriteScheduler::logged() {
    if (!gatherArmed_) // else the gathering's end comes back for it
        postPass();
    if (outgoing::heldBytes() > SendBudgetBytes)
        keepWithinBudget();
}

bool WriteScheduler::anyBehind() const {
    return std::any_of(logs_.begin(), logs_.end(), [](const BroadcastLog* log) { return log->anyBehind(); });
}

// Connections a sweep would write: those with bytes queued and every follower of a log.
int WriteScheduler::waiting() const {
    int n = waiting_;
    for (const BroadcastLog* log : logs_)
        n += log->following();
    return n;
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
    c.pendingSweep_ = sweep_ + 1; // a sweep under way writes only those that waited when it began
    ++waiting_;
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
    --waiting_;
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
    for (BroadcastLog* log : logs_)
        while (Connection* c = log->anyBehind())
            c->writeQueued();
    sweeping_ = false;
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
    if (!sweeping_ && !startSweep())
        return;
    writeSweep();
}

// False when there is nothing to write, or when newcomers arrived since the last sweep began and
// the gathering is not over: a timer comes back for it then.
bool WriteScheduler::startSweep() {
    if (!oldest_ && !anyBehind())
        return false;
    const qint64 now = nowMs();
    const qint64 due = sweepStartedMs_ + GatherMs;
    if (newcomers_ > 0 && waiting() >= GatherFromWaiting && now < due) {
        if (!std::exchange(gatherArmed_, true))
            QTimer::singleShot(int(due - now), Qt::PreciseTimer, &postingContext(), [this] {
                gatherArmed_ = false;
                postPass();
            });
        return false;
    }
    ++sweep_;
    for (BroadcastLog* log : logs_)
        log->markSweep();
    sweeping_ = true;
    sweepStartedMs_ = now;
    stormSweep_ = std::exchange(newcomers_, 0) > 0;
    return true;
}

// The rest goes a few connections at a time, or one at a time while newcomers arrive, the
// connections with bytes queued first, then the followers of the logs that are behind; when
// input is waiting, the pass ends there and the event loop takes the input first.
void WriteScheduler::writeSweep() {
    int written = 0;
    const auto mayWrite = [&] {
        const int between = stormSweep_ || newcomers_ > 0 ? 1 : WritesBetweenLooks;
        if (written++ > 0 && (written - 1) % between == 0 && socket_events::anyReady()) {
            postPass();
            return false;
        }
        return true;
    };
    while (oldest_ && oldest_->pendingSweep_ <= sweep_) {
        if (!mayWrite())
            return;
        writeOldest();
    }
    for (BroadcastLog* log : logs_)
        while (Connection* c = log->nextBehind()) {
            if (!mayWrite())
                return;
            c->writeQueued();
        }
    sweeping_ = false;
    if (oldest_ || anyBehind())
        postPass();
}

void WriteScheduler::writeAnswers() {
    std::vector<Connection*> batch;
    batch.swap(answers_);
    for (Connection* c : batch)
        if (c)
            writeAnswer(*c);
}

// An answer written at the end of its read event leaves its place in the list behind.
void WriteScheduler::writeAnswer(Connection& c) {
    if (std::exchange(c.answering_, false))
        c.writeQueued();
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
