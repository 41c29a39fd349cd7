// The messages for many connections of one server (chat lines, roster notices), each stored once
// in the order sent, and a cursor per connection. Sending a message appends it and does nothing
// per connection; a connection takes what is new for it when it is written, or before anything
// of its own is queued, so that the peer receives every message in the order it was queued.
//
// A connection follows the log while it keeps up. It leaves the log, and is given each later
// message itself as before, when its peer stops taking its bytes (the socket would block), when
// it stops being open or is kicked; it comes back once it has written everything. A cursor that
// falls OvertakeBytes behind the log's end is overtaken: its connection takes what the log holds
// for it into its own queue, where its limit counts it as any message, and the log is trimmed
// past it. So the log holds a few passes of traffic, and each connection's limit and the budget
// of all unsent bytes act as they do for any queue.
#pragma once

#include "outgoing.h"

#include <QByteArrayView>

#include <deque>

class BroadcastLog;
class Connection;
class ScheduledConnection;

// A connection's place in its server's broadcast log, which only the log reads or writes: the
// connection sees which log it is in and whether it follows it with a cursor (else it is given
// every message itself).
class LogPlace {
protected:
    LogPlace() = default;
    ~LogPlace() = default;
    LogPlace(const LogPlace&) = delete;
    LogPlace& operator=(const LogPlace&) = delete;

    BroadcastLog* broadcastLog() const { return log_; }
    bool followsLog() const { return following_; }

private:
    friend class BroadcastLog;

    BroadcastLog* log_ = nullptr;
    bool following_ = false;
    quint64 logSeq_ = 0;            // the next entry of the log it has not taken
    Connection* logPrev_ = nullptr; // its neighbours in the log's list
    Connection* logNext_ = nullptr;
};

class BroadcastLog {
public:
    // A connection that is this many bytes of the log behind takes them into its own queue.
    static constexpr qsizetype OvertakeBytes = 64 * 1024;

    // Whom a message is for: every connection, or joined ones only, and never `except`.
    struct Audience {
        bool joinedOnly = false;
        const Connection* except = nullptr;
    };

    BroadcastLog();
    ~BroadcastLog();
    BroadcastLog(const BroadcastLog&) = delete;
    BroadcastLog& operator=(const BroadcastLog&) = delete;

    // Every connection of the server is in the log from its start to its release.
    void add(Connection& c);
    void remove(Connection& c);

    // Stores the message once; the connections that left the log are given it at once.
    void append(QByteArrayView text, Audience audience);

    // Appends to the queue what the log holds for c after its cursor, and moves the cursor to
    // the end; the bytes appended.
    qsizetype takeInto(Connection& c, outgoing::Queue& queue);
    // Bytes of the log after c's cursor, those not for it included.
    qsizetype behindBy(const Connection& c) const;

    // c follows the log again from its end, or no longer (it is given every message itself).
    void follow(Connection& c);
    void stopFollowing(Connection& c);

    // The sweeps of the write scheduler: the cursors behind the end as it was when the sweep
    // began, the furthest behind first.
    void markSweep() { sweepEnd_ = endSeq(); }
    ScheduledConnection* nextBehind() const;
    ScheduledConnection* anyBehind() const; // behind the end as it is now
    int following() const { return following_; }
    // Bytes between the cursor furthest behind and the end.
    qsizetype lag() const;

private:
    struct Entry {
        Entry(outgoing::Pool& pool, QByteArrayView text, Audience audience, qint64 start)
            : message(pool, text), audience(audience), start(start) {}
        outgoing::SharedMessage message;
        Audience audience;
        qint64 start; // bytes of the log before it
    };
    // A list of connections linked through them.
    struct List {
        Connection* first = nullptr;
        Connection* last = nullptr;
    };
    quint64 endSeq() const { return firstSeq_ + entries_.size(); }
    qint64 bytesBefore(quint64 seq) const;
    static bool admits(const Audience& audience, const Connection& c); // in connection.h
    void link(List& list, Connection& c);
    void unlink(List& list, Connection& c);
    void trim();
    void overtake();

    std::deque<Entry> entries_;
    quint64 firstSeq_ = 0; // the sequence number of entries_.front()
    qint64 endBytes_ = 0;  // bytes ever appended
    quint64 sweepEnd_ = 0;
    List followers_; // in the order of their cursors, the furthest behind first
    List given_;     // the others: each message is given to them as it comes
    int following_ = 0;
};
