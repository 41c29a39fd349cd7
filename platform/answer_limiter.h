// How often a discoverable host answers: a few times per second to any one address, and a bounded
// number of times per second in all, so that queries with a forged sender never turn the host
// into a source of traffic towards somebody else.
#pragma once

#include <QHash>
#include <QtGlobal>

class AnswerLimiter {
public:
    // Length of the window in which answers are counted.
    static constexpr qint64 WindowMs = 1000;
    // Answers to one address per window: a query goes to every broadcast address and to
    // 255.255.255.255, so one search reaches a host two or three times.
    static constexpr int PerAddress = 4;
    // Answers to all addresses together per window: a network of a few hundred searchers.
    static constexpr int InAll = 200;
    // Addresses counted at once: what a flood of forged senders can make the host remember.
    static constexpr int MaxAddresses = 4096;

    // Whether an answer to this IPv4 address may go out now; counts it when it may.
    bool allow(quint32 address, qint64 nowMs);

private:
    struct Window {
        qint64 start = 0;
        int answers = 0;
    };
    // Whether the window, started anew once it has run out, has room for one more answer.
    static bool hasRoom(Window& window, int limit, qint64 nowMs);
    void forgetExpired(qint64 nowMs);

    QHash<quint32, Window> perAddress;
    Window inAll;
};
