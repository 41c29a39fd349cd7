// How often a discoverable host answers. The limits are kept per searcher, the address and port
// a query came from: a searcher's query socket has a port of the system's choosing, fresh for
// each search, so that a third party who forges queries from a searcher's address spends a count
// of its own and never the searcher's. All answers together are bounded as well, but only the
// repeats: each searcher gets the first answer of its window however many forged senders spent
// the rest, so that nobody can make the host fall silent to everybody else.
#pragma once

#include <QHash>
#include <QtGlobal>

class AnswerLimiter {
public:
    // Length of the window in which answers are counted.
    static constexpr qint64 WindowMs = 1000;
    // Answers to one searcher per window: a query goes to every broadcast address and to
    // 255.255.255.255, so one search reaches a host two or three times.
    static constexpr int PerSearcher = 4;
    // Answers past the first of each searcher, all searchers together, per window: a network of a
    // few hundred searchers asking again and again.
    static constexpr int RepeatsInAll = 200;
    // Searchers counted at once: what a flood of forged senders can make the host remember, and
    // so how many first answers a window can hold (each no larger than the query that caused it).
    static constexpr int MaxSearchers = 4096;

    // Whether an answer to this IPv4 address and port may go out now; counts it when it may.
    bool allow(quint32 address, quint16 port, qint64 nowMs);

private:
    struct Window {
        qint64 start = 0;
        int answers = 0;
    };
    // Starts the window anew once it has run out.
    static void renew(Window& window, qint64 nowMs);
    void forgetExpired(qint64 nowMs);

    QHash<quint64, Window> perSearcher;
    Window repeats;
};
