#include "broadcast_log.h"

#include "connection.h"
#include "write_scheduler.h"

BroadcastLog::BroadcastLog() {
    WriteScheduler::instance().adoptLog(*this);
}

BroadcastLog::~BroadcastLog() {
    for (List* list : {&followers_, &given_})
        while (Connection* c = list->first) {
            unlink(*list, *c);
            c->log_ = nullptr;
        }
    WriteScheduler::instance().forgetLog(*this);
}

// Only an open connection follows: one that ended already (its socket could not be watched) is
// given what it still takes.
void BroadcastLog::add(Connection& c) {
    c.log_ = this;
    c.following_ = false;
    link(given_, c);
    if (c.isOpen())
        follow(c);
}

void BroadcastLog::remove(Connection& c) {
    if (c.following_) {
        unlink(followers_, c);
        --following_;
        trim();
    } else {
        unlink(given_, c);
    }
    c.following_ = false;
    c.log_ = nullptr;
}

void BroadcastLog::follow(Connection& c) {
    if (c.following_)
        return;
    unlink(given_, c);
    c.logSeq_ = endSeq();
    c.following_ = true;
    link(followers_, c);
    ++following_;
}

void BroadcastLog::stopFollowing(Connection& c) {
    if (!c.following_)
        return;
    unlink(followers_, c);
    --following_;
    c.following_ = false;
    link(given_, c);
    trim();
}

void BroadcastLog::append(QByteArrayView text, Audience audience) {
    entries_.emplace_back(WriteScheduler::instance().pool(), text, audience, endBytes_);
    const outgoing::SharedMessage& message = entries_.back().message;
    endBytes_ += message.size();
    // A connection given it may leave this list meanwhile (a send error) and one may join it at
    // its end (the budget ends another): those are no longer open and take nothing.
    for (Connection* c = given_.first; c;) {
        Connection* next = c->logNext_;
        if (admits(audience, *c))
            c->sendMessage(message);
        c = next;
    }
    if (!followers_.first)
        trim();
    overtake();
    // The connection whose message this answers (a chat line comes back to its sender) takes it
    // at once: it is written first, as its read event ends. Every connection that the scheduler
    // holds is a Connection.
    WriteScheduler& scheduler = WriteScheduler::instance();
    if (auto* answering = static_cast<Connection*>(scheduler.inReadEvent());
        answering && answering->log_ == this)
        answering->catchUp();
    scheduler.logged();
}

// Consecutive messages of one block that are for c go as one stretch.
qsizetype BroadcastLog::takeInto(Connection& c, outgoing::Queue& queue) {
    qsizetype taken = 0;
    const outgoing::SharedMessage* run = nullptr; // the first message of the stretch
    qsizetype runSize = 0;
    for (auto e = entries_.cbegin() + std::ptrdiff_t(c.logSeq_ - firstSeq_); e != entries_.cend(); ++e) {
        if (!admits(e->audience, c))
            continue;
        const outgoing::SharedMessage& m = e->message;
        if (!run || m.block() != run->block() || m.offset() != run->offset() + runSize) {
            if (run)
                queue.appendShared(*run, runSize);
            run = &m;
            runSize = 0;
        }
        runSize += m.size();
        taken += m.size();
    }
    if (run)
        queue.appendShared(*run, runSize);
    c.logSeq_ = endSeq();
    if (c.following_ && followers_.last != &c) {
        // Its cursor is the furthest on now: it goes to the end of the list.
        unlink(followers_, c);
        link(followers_, c);
        trim();
    }
    return taken;
}

qsizetype BroadcastLog::behindBy(const Connection& c) const {
    return c.log_ == this && c.following_ ? qsizetype(endBytes_ - bytesBefore(c.logSeq_)) : 0;
}

qsizetype BroadcastLog::lag() const {
    return followers_.first ? behindBy(*followers_.first) : 0;
}

ScheduledConnection* BroadcastLog::nextBehind() const {
    Connection* c = followers_.first;
    return c && c->logSeq_ < sweepEnd_ ? c : nullptr;
}

ScheduledConnection* BroadcastLog::anyBehind() const {
    Connection* c = followers_.first;
    return c && c->logSeq_ < endSeq() ? c : nullptr;
}

qint64 BroadcastLog::bytesBefore(quint64 seq) const {
    return seq < endSeq() ? entries_[std::size_t(seq - firstSeq_)].start : endBytes_;
}

void BroadcastLog::link(List& list, Connection& c) {
    c.logPrev_ = list.last;
    c.logNext_ = nullptr;
    (list.last ? list.last->logNext_ : list.first) = &c;
    list.last = &c;
}

void BroadcastLog::unlink(List& list, Connection& c) {
    (c.logPrev_ ? c.logPrev_->logNext_ : list.first) = c.logNext_;
    (c.logNext_ ? c.logNext_->logPrev_ : list.last) = c.logPrev_;
    c.logPrev_ = c.logNext_ = nullptr;
}

// What every follower has taken goes; with no follower, everything.
void BroadcastLog::trim() {
    const quint64 keepFrom = followers_.first ? followers_.first->logSeq_ : endSeq();
    while (firstSeq_ < keepFrom) {
        entries_.pop_front();
        ++firstSeq_;
    }
}

// The followers furthest behind take their part into their own queues, each once; one whose
// limit that passes stops following as it ends.
void BroadcastLog::overtake() {
    for (int turns = following_; turns > 0 && followers_.first; --turns) {
        Connection& c = *followers_.first;
        if (behindBy(c) <= OvertakeBytes)
            return;
        c.catchUp();
    }
}
