#include "write_scheduler.h"

#include "broadcast_log.h"
#include "socket_events.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>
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

// Before every socket event the endings that sends and receives marked run, so that no departure
// runs inside another handler's loop and none waits behind the next event.
WriteScheduler::WriteScheduler() {
    socket_events::setBeforeEachEvent([] { instance().runEndings(); });
}

WriteScheduler::ReadScope::ReadScope(ScheduledConnection& c)
    : c_(c), outer_(std::exchange(instance().inReadEvent_, &c)) {}

WriteScheduler::ReadScope::~ReadScope() {
    WriteScheduler& scheduler = instance();
    scheduler.inReadEvent_ = outer_;
    scheduler.writeAnswer(c_);
}

void WriteScheduler::queued(ScheduledConnection& c, bool asked) {
    // A newcomer's own join sequence, however long, is written first anyway: only what counts
    // against the queue's limit makes the others be written out of turn.
    if (c.countedBytes() > YieldQueueBytes && !std::exchange(drainNext_, true))
        postPass();
    if (heldInAll() > SendBudgetBytes)
        keepWithinBudget();
    if (&c == inReadEvent_) {
        if (asked)
            ++newcomers_;
        // Written as its read event ends: no pass needed for it.
        c.answering_ = true;
        return;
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
    if (heldInAll() > SendBudgetBytes)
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

void WriteScheduler::received() {
    if (heldInAll() > SendBudgetBytes)
        keepWithinBudget();
}

qint64 WriteScheduler::heldInAll() const {
    return pool_.heldBytes() + receiveBytes_;
}

void WriteScheduler::adopt(ScheduledConnection& c) {
    c.registered_ = connections_.size();
    connections_.push_back(&c);
}

void WriteScheduler::forget(ScheduledConnection& c) {
    // The last one takes its place.
    connections_[c.registered_] = connections_.back();
    connections_[c.registered_]->registered_ = c.registered_;
    connections_.pop_back();
    if (c.pending_)
        removePending(c);
    std::replace(endings_.begin(), endings_.end(), &c, static_cast<ScheduledConnection*>(nullptr));
    if (inReadEvent_ == &c)
        inReadEvent_ = nullptr;
}

void WriteScheduler::pushPending(ScheduledConnection& c) {
    c.pending_ = true;
    c.pendingSweep_ = sweep_ + 1; // a sweep under way writes only those that waited when it began
    ++waiting_;
    c.pendingPrev_ = newest_;
    c.pendingNext_ = nullptr;
    (newest_ ? newest_->pendingNext_ : oldest_) = &c;
    newest_ = &c;
}

void WriteScheduler::removePending(ScheduledConnection& c) {
    (c.pendingPrev_ ? c.pendingPrev_->pendingNext_ : oldest_) = c.pendingNext_;
    (c.pendingNext_ ? c.pendingNext_->pendingPrev_ : newest_) = c.pendingPrev_;
    c.pendingPrev_ = c.pendingNext_ = nullptr;
    c.pending_ = false;
    --waiting_;
}

void WriteScheduler::endLater(ScheduledConnection& c) {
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
        ScheduledConnection* c = endings_.front();
        endings_.pop_front();
        if (c)
            c->runEnding();
    }
}

void WriteScheduler::flushAll() {
    while (oldest_)
        writeOldest();
    for (BroadcastLog* log : logs_)
        while (ScheduledConnection* c = log->anyBehind())
            c->writeQueued();
    sweeping_ = false;
}

void WriteScheduler::postPass() {
    if (!passTimer_) {
        passTimer_ = new QTimer(&postingContext());
        passTimer_->setSingleShot(true);
        QObject::connect(passTimer_, &QTimer::timeout, [this] { pass(); });
    }
    if (!passTimer_->isActive())
        passTimer_->start(0);
}

void WriteScheduler::pass() {
    runEndings();
    if (std::exchange(drainNext_, false))
        return flushAll();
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
        while (ScheduledConnection* c = log->nextBehind()) {
            if (!mayWrite())
                return;
            c->writeQueued();
        }
    sweeping_ = false;
    if (oldest_ || anyBehind())
        postPass();
}

// The answer of a read event or of an acceptance, written as that ends.
void WriteScheduler::writeAnswer(ScheduledConnection& c) {
    if (std::exchange(c.answering_, false))
        c.writeQueued();
}

void WriteScheduler::writeOldest() {
    ScheduledConnection& c = *oldest_;
    removePending(c);
    c.writeQueued();
}

// Each connection it ends says why in its error event, where the chat logs it.
void WriteScheduler::keepWithinBudget() {
    endWithinBudget(false);
    endWithinBudget(true);
}

// Ends connections (those that read only when alsoReading is true) until the total is within the
// budget; how many it ended.
int WriteScheduler::endWithinBudget(bool alsoReading) {
    struct Address {
        qint64 bytes = 0;
        std::vector<ScheduledConnection*> holders; // the one whose peer took nothing for longest last
    };
    const auto now = std::chrono::steady_clock::now();
    const auto isReading = [now](const ScheduledConnection& c) {
        return now - c.lastTookAt() < std::chrono::milliseconds(ReadingMs);
    };
    QHash<QByteArray, Address> addresses;
    for (ScheduledConnection* c : connections_)
        if (const qsizetype held = c->heldBytes(); held > 0 && (alsoReading || !isReading(*c))) {
            Address& a = addresses[c->peerAddress()];
            a.bytes += held;
            a.holders.push_back(c);
        }
    for (Address& a : addresses)
        std::sort(a.holders.begin(), a.holders.end(),
                  [](const ScheduledConnection* x, const ScheduledConnection* y) {
                      return x->lastTookAt() > y->lastTookAt();
                  });
    int ended = 0;
    while (heldInAll() > SendBudgetBytes && !addresses.isEmpty()) {
        const auto most =
            std::max_element(addresses.begin(), addresses.end(),
                             [](const Address& x, const Address& y) { return x.bytes < y.bytes; });
        ScheduledConnection* c = most->holders.back();
        most->holders.pop_back();
        most->bytes -= c->heldBytes();
        if (most->holders.empty())
            addresses.erase(most);
        c->endOverBudget(); // drops its queue
        ++ended;
    }
    return ended;
}
