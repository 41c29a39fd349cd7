// What either event source promises its handlers, on connections of 127.0.0.1: a descriptor
// watched for nothing gets no event; one forgotten gets none, also when its event was fetched in
// the same batch as the handler that forgot it; a number closed and given to a new descriptor
// within one batch does not hand the old event to the new handler; and the hook runs before
// each event that a handler is given. Only socket calls that POSIX systems and Winsock share
// (socket_system.h, bind, listen, connect), so that the same cases run on both.
#include "platform/socket_events.h"
#include "platform/socket_system.h"
#include "tests/support/wait_for.h"

#include <QTest>

#include <functional>
#include <utility>
#include <vector>

namespace {

// A handler that counts its events, takes the byte that made its descriptor readable (as every
// handler must: socket_events.h), and may act on the first event.
struct Counting : socket_events::Handler {
    int descriptor = -1;
    int reads = 0;
    int hooksBefore = -1; // hooks run when its first event came
    std::function<void()> onFirst;
    void socketReadable() override {
        char byte;
        (void)socket_system::receive(descriptor, &byte, 1);
        if (reads++ == 0 && onFirst)
            onFirst();
    }
    void socketWritable() override {}
};

int hooks = 0;

// A listening socket on a free port of 127.0.0.1, open as long as the object lives: the
// connections of one case come from it.
struct Listener {
    int socket = socket_system::openStream();
    sockaddr_in address{};
    Listener() {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socket, 4) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            socket_system::close(socket);
            socket = -1;
        }
    }
    ~Listener() {
        if (socket >= 0)
            socket_system::close(socket);
    }
    // Begins the socket's connection to it.
    void connect(int socket) const {
        (void)::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // A new socket with its connection to it under way; -1 when the system had none to give.
    int connectOne() const {
        const int socket = socket_system::openStream();
        if (socket >= 0)
            connect(socket);
        return socket;
    }
};

// Most sockets opened to reach a number just freed: past the numbers below it that other handles
// of the process left free (Wine's sockets share their numbers with every other handle), far
// more than a run shows.
constexpr int MostOpenedForNumber = 64;

// A new socket with the number given, opened just after the number was freed; -1 when the system
// gave it to none. A new socket gets the lowest free number on POSIX systems and under Wine, the
// one freed last on Windows; those opened on the way are closed again.
int openWithNumber(int number) {
    std::vector<int> onTheWay;
    int opened = socket_system::openStream();
    while (opened >= 0 && opened != number && int(onTheWay.size()) < MostOpenedForNumber) {
        onTheWay.push_back(opened);
        opened = socket_system::openStream();
    }
    for (int fd : onTheWay)
        socket_system::close(fd);
    if (opened == number)
        return opened;
    if (opened >= 0)
        socket_system::close(opened);
    return -1;
}

// Both ends of a TCP connection on 127.0.0.1: the watched end, and the writer that makes it readable.
struct Pair {
    int watched = -1, writer = -1;
    explicit Pair(const Listener& listener) : writer(listener.connectOne()) {
        if (listener.socket >= 0 && writer >= 0)
            waitUntil([&] { return (watched = socket_system::acceptStream(listener.socket)) >= 0; },
                      FactWaitMs);
    }
    ~Pair() {
        for (int fd : {watched, writer})
            if (fd >= 0)
                socket_system::close(fd);
    }
    bool send() const { return socket_system::send(writer, "x", 1) == 1; }
    // The watched end has a byte to read, as the system sees it.
    bool makeReadable() const {
        pollfd end{decltype(pollfd::fd)(watched), POLLIN, 0};
        return send() && waitUntil([&] { return socket_system::anyReadyNow(&end, 1); }, FactWaitMs);
    }
};

// Whether fact() comes true while the event loop runs for AbsenceWaitMs, for what must not come:
// an event that is ready comes in the next pass from epoll and from the notifiers of a POSIX
// system, but on Windows its notice is a message that the socket layer posts on its own, with no
// promise about the pass in which it arrives.
bool comesSoon(const std::function<bool()>& fact) {
    return waitUntil(fact, AbsenceWaitMs);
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
        Listener listener;
        Pair pair(listener);
        QVERIFY(pair.watched >= 0);
        Counting handler;
        handler.descriptor = pair.watched;
        handler.onFirst = [&] { handler.hooksBefore = hooks; };
        QCOMPARE(socket_events::watch(pair.watched, handler, false, false), 0);
        QVERIFY(pair.send());
        QVERIFY(!comesSoon([&] { return handler.reads > 0; }));
        QCOMPARE(socket_events::watch(pair.watched, handler, true, false), 0);
        QVERIFY(waitUntil([&] { return handler.reads > 0; }, FactWaitMs));
        QVERIFY(handler.hooksBefore >= 1);
        socket_events::forget(pair.watched);
    }

    // Forgotten before the loop runs: its event, ready already, reaches nobody. It is made
    // readable before it is watched, so that no event can come before it is forgotten.
    void anEventAfterForgetReachesNobody() {
        Listener listener;
        Pair pair(listener);
        QVERIFY(pair.watched >= 0);
        Counting handler;
        handler.descriptor = pair.watched;
        QVERIFY(pair.makeReadable());
        QCOMPARE(socket_events::watch(pair.watched, handler, true, false), 0);
        QVERIFY(socket_events::anyReady());
        socket_events::forget(pair.watched);
        QVERIFY(!comesSoon([&] { return handler.reads > 0; }));
    }

    // Two descriptors ready at once (fetched in one batch by the epoll source): whichever is
    // handled first forgets the other, or also closes it and opens a new connection, which the
    // system gives the closed one's number, watched by a third handler. Neither the forgotten one
    // nor the newcomer gets the event that was ready for the other.
    void theOtherOfABatchGetsNoEvent_data() {
        QTest::addColumn<bool>("reuseNumber");
        QTest::newRow("forgotten") << false;
        QTest::newRow("closed, its number reused") << true;
    }
    void theOtherOfABatchGetsNoEvent() {
        QFETCH(bool, reuseNumber);
        Listener listener;
        Pair a(listener), b(listener);
        QVERIFY(a.watched >= 0 && b.watched >= 0);
        Counting first, second, newcomer;
        first.descriptor = a.watched;
        second.descriptor = b.watched;
        int freed = -1;
        const auto endOther = [&](int& other) {
            socket_events::forget(other);
            if (!reuseNumber)
                return;
            freed = std::exchange(other, -1);
            socket_system::close(freed);
            // Its connection is under way, and nothing will be sent on it.
            newcomer.descriptor = openWithNumber(freed);
            if (newcomer.descriptor < 0)
                return;
            listener.connect(newcomer.descriptor);
            QCOMPARE(socket_events::watch(newcomer.descriptor, newcomer, true, false), 0);
        };
        first.onFirst = [&] { endOther(b.watched); };
        second.onFirst = [&] { endOther(a.watched); };
        QCOMPARE(socket_events::watch(a.watched, first, true, false), 0);
        QCOMPARE(socket_events::watch(b.watched, second, true, false), 0);
        QVERIFY(a.send() && b.send());
        QVERIFY(waitUntil([&] { return first.reads + second.reads > 0; }, FactWaitMs));
        (void)comesSoon([&] { return first.reads + second.reads > 1 || newcomer.reads > 0; });
        QCOMPARE(first.reads + second.reads, 1);
        QCOMPARE(newcomer.reads, 0);
        if (reuseNumber)
            QCOMPARE(newcomer.descriptor, freed); // else the row showed nothing about reuse
        for (int fd : {a.watched, b.watched, newcomer.descriptor})
            if (fd >= 0)
                socket_events::forget(fd);
        if (newcomer.descriptor >= 0)
            socket_system::close(newcomer.descriptor);
    }
};

QTEST_GUILESS_MAIN(SocketEventsTest)
#include "socket_events_test.moc"
