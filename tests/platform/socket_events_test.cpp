// What either event source promises its handlers, on connections of 127.0.0.1: a descriptor
// watched for nothing gets no event; one forgotten gets none, also when its event was fetched in
// the same batch as the handler that forgot it; a number closed and given to a new descriptor
// within one batch does not hand the old event to the new handler; and the hook runs before
// each event that a handler is given.
#include "platform/socket_events.h"
#include "platform/socket_system.h"
#include "tests/support/wait_for.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <utility>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Passes of the event loop that deliver whatever is ready; an event that is ready comes in the
// first, so a few show that none comes.
constexpr int QuietPasses = 5;

// A handler that counts its events and may act on the first.
struct Counting : socket_events::Handler {
    int reads = 0;
    int hooksBefore = -1; // hooks run when its first event came
    std::function<void()> onFirst;
    void socketReadable() override {
        if (reads++ == 0 && onFirst)
            onFirst();
    }
    void socketWritable() override {}
};

int hooks = 0;

// Both ends of a TCP connection on 127.0.0.1: the watched end, and the writer that makes it readable.
struct Pair {
    int watched = -1, writer = -1;
    Pair() {
        const int listening = socket_system::openStream();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening, 1) != 0 ||
            ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        writer = socket_system::openStream();
        (void)::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address); // under way
        waitUntil([&] { return (watched = socket_system::acceptStream(listening)) >= 0; }, FactWaitMs);
        socket_system::close(listening);
    }
    ~Pair() {
        for (int fd : {watched, writer})
            if (fd >= 0)
                socket_system::close(fd);
    }
    // The watched end has a byte to read, as its source sees it.
    bool makeReadable() const {
        return socket_system::send(writer, "x", 1) == 1 &&
               waitUntil([] { return socket_events::anyReady(); }, FactWaitMs);
    }
};

void runPasses() {
    for (int i = 0; i < QuietPasses; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class SocketEventsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        hooks = 0;
        socket_events::setBeforeEachEvent([] { ++hooks; });
    }
    void cleanup() { socket_events::setBeforeEachEvent(nullptr); }

    // Watched for nothing, a readable descriptor gets no event; watched for reading, it does, and
    // the hook has run before it.
    void noWatchNoEvent() {
        Pair pair;
        QVERIFY(pair.watched >= 0);
        Counting handler;
        handler.onFirst = [&] { handler.hooksBefore = hooks; };
        QCOMPARE(socket_events::watch(pair.watched, handler, false, false), 0);
        QVERIFY(socket_system::send(pair.writer, "x", 1) == 1);
        runPasses();
        QCOMPARE(handler.reads, 0);
        QCOMPARE(socket_events::watch(pair.watched, handler, true, false), 0);
        QVERIFY(waitUntil([&] { return handler.reads > 0; }, FactWaitMs));
        QVERIFY(handler.hooksBefore >= 1);
        socket_events::forget(pair.watched);
    }

    // Forgotten before the loop runs: its event, ready already, reaches nobody.
    void anEventAfterForgetReachesNobody() {
        Pair pair;
        QVERIFY(pair.watched >= 0);
        Counting handler;
        QCOMPARE(socket_events::watch(pair.watched, handler, true, false), 0);
        QVERIFY(pair.makeReadable());
        socket_events::forget(pair.watched);
        runPasses();
        QCOMPARE(handler.reads, 0);
    }

    // Two descriptors ready at once: whichever is handled first forgets the other, whose event
    // (fetched in the same batch by the epoll source) must not reach its handler.
    void aDescriptorForgottenWithinABatchGetsNoEvent() {
        Pair a, b;
        QVERIFY(a.watched >= 0 && b.watched >= 0);
        Counting first, second;
        first.onFirst = [&] { socket_events::forget(b.watched); };
        second.onFirst = [&] { socket_events::forget(a.watched); };
        QCOMPARE(socket_events::watch(a.watched, first, true, false), 0);
        QCOMPARE(socket_events::watch(b.watched, second, true, false), 0);
        QVERIFY(socket_system::send(a.writer, "x", 1) == 1 && socket_system::send(b.writer, "x", 1) == 1);
        QVERIFY(waitUntil([&] { return first.reads + second.reads > 0; }, FactWaitMs));
        runPasses();
        QCOMPARE(int(first.reads > 0) + int(second.reads > 0), 1); // it never reads: its event repeats
        socket_events::forget(a.watched);
        socket_events::forget(b.watched);
    }

#ifndef _WIN32
    // Within one batch the first handler closes the other descriptor and its number comes back at
    // once for a new one (dup), watched by a third handler: the old event is not the new one's.
    void aNumberReusedWithinABatchDoesNotGetTheOldEvent() {
        Pair a, b, spare;
        QVERIFY(a.watched >= 0 && b.watched >= 0 && spare.watched >= 0);
        Counting first, second, newcomer;
        int reused = -1;
        const auto closeOtherAndReuse = [&](int& other) {
            socket_events::forget(other);
            const int number = std::exchange(other, -1);
            reused = ::dup2(spare.watched, number); // closes the old one; its number comes back at once
            QCOMPARE(reused, number);
            QCOMPARE(socket_events::watch(reused, newcomer, true, false), 0);
        };
        first.onFirst = [&] { closeOtherAndReuse(b.watched); };
        second.onFirst = [&] { closeOtherAndReuse(a.watched); };
        QCOMPARE(socket_events::watch(a.watched, first, true, false), 0);
        QCOMPARE(socket_events::watch(b.watched, second, true, false), 0);
        QVERIFY(socket_system::send(a.writer, "x", 1) == 1 && socket_system::send(b.writer, "x", 1) == 1);
        QVERIFY(waitUntil([&] { return first.reads + second.reads > 0; }, FactWaitMs));
        runPasses();
        QCOMPARE(int(first.reads > 0) + int(second.reads > 0), 1); // it never reads: its event repeats
        QCOMPARE(newcomer.reads, 0);                               // nothing was sent to the spare connection
        socket_events::forget(reused);
        ::close(reused);
        for (int fd : {a.watched, b.watched})
            if (fd >= 0)
                socket_events::forget(fd);
    }
#endif
};

QTEST_GUILESS_MAIN(SocketEventsTest)
#include "socket_events_test.moc"
