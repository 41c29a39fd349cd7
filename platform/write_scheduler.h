// When the queued bytes of the connections are written, and when the endings that a send or a
// receive marked run. One object for the whole program, since every connection shares the one
// event loop.
//
// Order rule of a pass of writing, queued by the first send after the last pass: first the
// answers (what was queued for a connection while its own read event ran: a join sequence, an
// echo), then the other connections, oldest first; every WritesBetweenLooks writes the pass
// looks whether input waits, and if it does the rest waits for the next pass, so that reading is
// never starved. A queue past YieldQueueBytes (not counting a newcomer's own join sequence, which
// leaves first anyway) makes the next pass write everything, so that a flood of input cannot
// outrun the writing.
//
// The unsent bytes of all connections together and their receive buffers stay within
// SendBudgetBytes (a message shared by many counted once, as it is held once). Past it, the
// budget ends connections until the total is under it: from the peer address that holds the most,
// first the connection whose peer has taken nothing for longest; a connection whose peer took
// bytes within ReadingMs (it is reading) only when no other is left.
#pragma once

#include <QtGlobal>

#include <deque>
#include <vector>

class Connection;

class WriteScheduler {
public:
    // Between two looks at the waiting input a pass writes this many connections.
    static constexpr int WritesBetweenLooks = 8;
    // A queue this long is written in the next pass whatever input waits.
    static constexpr qsizetype YieldQueueBytes = 64 * 1024;
    // Unsent bytes of all connections together: a few hundred peers that stop reading must not
    // take the host's memory, while a host of thousands that read keeps far below it.
    static constexpr qint64 SendBudgetBytes = qint64(64) << 20;
    // A peer that took bytes this recently is reading: the budget ends it last.
    static constexpr qint64 ReadingMs = 1000;

    static WriteScheduler& instance();

    // The connection's read event runs meanwhile: what is queued for it is an answer.
    class ReadScope {
    public:
        explicit ReadScope(Connection& c);
        ~ReadScope();

    private:
        Connection* outer_;
    };

    // A new connection, and one that goes: it is in no queue any more.
    void adopt(Connection& c);
    void forget(Connection& c);
    // The connection has new bytes queued.
    void queued(Connection& c);
    // A connection's receive buffer grew.
    void received();
    // A connection was marked as ending; its events run with runEndings().
    void endLater(Connection& c);
    // Runs the error and disconnect events of every marked connection, the ones that these mark
    // in turn included. Called before every socket event and on the next pass of the loop.
    void runEndings();

private:
    WriteScheduler() = default;
    void flushAll();
    void postPass();
    void pass();
    void writeAnswers();
    void writeOldest();
    static qint64 heldInAll();
    void keepWithinBudget();
    int endWithinBudget(bool reading);

    void pushPending(Connection& c);
    void removePending(Connection& c);

    // Connections with queued bytes, oldest first, linked through the connections themselves so
    // that one that goes leaves at once: thousands leave together when everybody quits.
    Connection* oldest_ = nullptr;
    Connection* newest_ = nullptr;
    // Connections sent something while their own read event ran, written before the others.
    std::vector<Connection*> answers_;
    // Every connection, for the budget's search of the one with the most unsent bytes; nothing
    // per write, so that the fan-out pays nothing for it.
    std::vector<Connection*> connections_;
    // Connections marked as ending, in the order marked; one that goes away leaves a null.
    std::deque<Connection*> endings_;
    Connection* reading_ = nullptr;
    bool passPosted_ = false;
    bool endingsPosted_ = false;
    bool drainNext_ = false;
};
