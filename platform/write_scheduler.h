// When the queued bytes of the connections are written, and when the endings that a send or a
// receive marked run. One object for the whole program, since every connection shares the one
// event loop.
//
// Order rule of writing: first the answers (what was queued for a connection while its own read
// event ran: a join sequence, an echo, and a newcomer's greeting while it is accepted), written
// as that event (or the acceptance) ends; then, on the event loop's passes, the other
// connections, oldest first, in sweeps: a sweep writes the connections that had bytes queued when
// it began, and every WritesBetweenLooks writes it looks whether input waits, and if it does the
// rest waits for the next pass, so that reading is never starved. What is queued meanwhile grows,
// and leaves in fewer and larger writes. A queue past YieldQueueBytes (not counting a newcomer's
// own join sequence, which leaves first anyway) makes the next pass write everything, so that a
// flood of input cannot outrun the writing.
//
// A join storm: while newcomers arrive (a connection is answered with what it asked for, its join
// sequence) and many connections wait, a sweep begins at most GatherMs after the one before and
// looks for input after every write, so that each newcomer is answered at once and the others' notices of
// many joins leave in one write per connection per sweep instead of one per join.
//
// The unsent bytes of all connections together and their receive buffers stay within
// SendBudgetBytes (a message shared by many counted once, as it is held once). Past it, the
// budget ends connections until the total is under it: from the peer address that holds the most,
// first the connection whose peer has taken nothing for longest; a connection whose peer took
// bytes within ReadingMs (it is reading) only when no other is left.
#pragma once

#include "outgoing.h"

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

class BroadcastLog;
class QTimer;
class WriteScheduler;

// A connection as the write scheduler holds it: its places in the scheduler's lists, which only
// the scheduler reads or writes, and what the scheduler asks of it. The scheduler knows a
// connection through this alone, so that it depends on nothing of the connection's.
class ScheduledConnection {
protected:
    ScheduledConnection() = default;
    ~ScheduledConnection() = default;
    ScheduledConnection(const ScheduledConnection&) = delete;
    ScheduledConnection& operator=(const ScheduledConnection&) = delete;

private:
    friend class WriteScheduler;

    // Writes what is queued, as far as the peer takes it now.
    virtual void writeQueued() = 0;
    // Runs the error and disconnect events of an ending that was marked.
    virtual void runEnding() = 0;
    // The queued bytes that count against the connection's own limit.
    virtual qsizetype countedBytes() const = 0;
    // For the budget: what an open connection holds for its peer, unsent and received (nothing
    // once it is no longer open), its peer's address, and when its peer last took bytes.
    virtual qsizetype heldBytes() const = 0;
    virtual QByteArray peerAddress() const = 0;
    virtual std::chrono::steady_clock::time_point lastTookAt() const = 0;
    // Ends it as one that the budget ends.
    virtual void endOverBudget() = 0;

    // Its place among all, in the queue of connections with bytes queued, and whether it has an
    // answer to write as its read event ends.
    std::size_t registered_ = 0;
    bool pending_ = false;
    quint64 pendingSweep_ = 0;                   // the first sweep that writes it
    ScheduledConnection* pendingPrev_ = nullptr; // its neighbours among the pending ones, oldest first
    ScheduledConnection* pendingNext_ = nullptr;
    bool answering_ = false;
};

class WriteScheduler {
public:
    // Between two looks at the waiting input a pass writes this many connections.
    static constexpr int WritesBetweenLooks = 8;
    // A queue this long is written in the next pass whatever input waits.
    static constexpr qsizetype YieldQueueBytes = 64 * 1024;
    // While newcomers arrive the others are written at most this often: a notice of a join
    // reaches the members within this time, and a storm of joins costs one write per member per
    // gathering.
    static constexpr int GatherMs = 100;
    // Fewer connections waiting than this are written at once even then: the few members of a
    // small host hear of a newcomer at once. Kept small, as every join before the gathering
    // starts costs a write per member (from 64, about 220 writes in a storm's first 20 ms).
    static constexpr int GatherFromWaiting = 8;
    // Unsent bytes of all connections together: a few hundred peers that stop reading must not
    // take the host's memory, while a host of thousands that read keeps far below it.
    static constexpr qint64 SendBudgetBytes = qint64(64) << 20;
    // A peer that took bytes this recently is reading: the budget ends it last.
    static constexpr qint64 ReadingMs = 1000;

    static WriteScheduler& instance();

    // What the send queues of every connection hold, for the budget.
    outgoing::Pool& pool() { return pool_; }
    // What their receive buffers hold together, for the budget: each connection reports every
    // change of its own.
    qint64 receiveBytes() const { return receiveBytes_; }
    void receiveBytesChanged(qint64 delta) { receiveBytes_ += delta; }

    // The connection's read event (or its acceptance) runs meanwhile: what is queued for it is an
    // answer, written as the read event ends. A peer that reset its connection before its greeting
    // is found out by its read event, which ends it at once.
    class ReadScope {
    public:
        explicit ReadScope(ScheduledConnection& c);
        ~ReadScope();

    private:
        ScheduledConnection& c_;
        ScheduledConnection* outer_;
    };

    // A new connection, and one that goes: it is in no queue any more.
    void adopt(ScheduledConnection& c);
    void forget(ScheduledConnection& c);
    // The connection has new bytes queued; asked: what its peer asked for (a join sequence).
    void queued(ScheduledConnection& c, bool asked);
    // A connection's receive buffer grew.
    void received();
    // A server's broadcast log: its followers that are behind are written in the sweeps, after
    // the connections with bytes queued.
    void adoptLog(BroadcastLog& log);
    void forgetLog(BroadcastLog& log);
    // A message was appended to a log.
    void logged();
    // The connection whose read event (or acceptance) runs, if any.
    ScheduledConnection* inReadEvent() const { return inReadEvent_; }
    // A connection was marked as ending; its events run with runEndings().
    void endLater(ScheduledConnection& c);
    // Runs the error and disconnect events of every marked connection, the ones that these mark
    // in turn included. Called before every socket event and on the next pass of the loop.
    void runEndings();

private:
    WriteScheduler();
    void flushAll();
    // The next pass runs from a zero timer of the event loop: arming it makes no system call,
    // where a posted call wakes the loop through its event descriptor (a write, then a poll and a
    // read), a few times for every join of a storm.
    void postPass();
    void pass();
    bool startSweep();
    void writeSweep();
    bool anyBehind() const;
    int waiting() const;
    void writeAnswer(ScheduledConnection& c);
    void writeOldest();
    qint64 heldInAll() const;
    void keepWithinBudget();
    int endWithinBudget(bool alsoReading);

    void pushPending(ScheduledConnection& c);
    void removePending(ScheduledConnection& c);

    outgoing::Pool pool_;
    qint64 receiveBytes_ = 0;
    // Connections with queued bytes, oldest first, linked through the connections themselves so
    // that one that goes leaves at once: thousands leave together when everybody quits.
    ScheduledConnection* oldest_ = nullptr;
    ScheduledConnection* newest_ = nullptr;
    int waiting_ = 0; // connections in that list
    // Every connection, for the budget's search of the one with the most unsent bytes; nothing
    // per write, so that the fan-out pays nothing for it.
    std::vector<ScheduledConnection*> connections_;
    std::vector<BroadcastLog*> logs_;
    // Connections marked as ending, in the order marked; one that goes away leaves a null.
    std::deque<ScheduledConnection*> endings_;
    ScheduledConnection* inReadEvent_ = nullptr;
    // Sweeps are numbered; a connection in the queue carries the number of the first sweep that
    // writes it.
    quint64 sweep_ = 0;
    bool sweeping_ = false;
    bool stormSweep_ = false; // newcomers had arrived when it began
    qint64 sweepStartedMs_ = -GatherMs;
    int newcomers_ = 0; // answered with their join sequences since the last sweep began
    bool gatherArmed_ = false;
    QTimer* passTimer_ = nullptr;
    bool endingsPosted_ = false;
    bool drainNext_ = false;
};
