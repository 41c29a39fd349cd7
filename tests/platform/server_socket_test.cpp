// The host's listening socket component on loopback: the order and the kinds of its events, the
// list of open connections around them, and what its open and close leave behind.
#include "platform/app_error.h"
#include "platform/server_socket.h"
#include "tests/support/descriptor_peer.h"
#include "tests/support/error_reports.h"
#include "tests/support/port_blocker.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <memory>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A server socket on a port of the system's choosing whose events are written down in order:
// "listen", "connect", "read", "disconnect", "error K" (K the kind's number), "accept error".
struct Recorded {
    ServerSocket server;
    QStringList events;
    ErrorReports reports;
    bool handleErrors = true;

    Recorded() {
        server.setPort(0);
        server.onListen = [this] { events << u"listen"_qs; };
        server.onClientConnect = [this](Connection&) { events << u"connect"_qs; };
        server.onClientRead = [this](Connection& c) {
            while (c.takeMessage()) {
            }
            events << u"read"_qs;
        };
        server.onClientDisconnect = [this](Connection&) { events << u"disconnect"_qs; };
        server.onClientError = [this](Connection&, ErrorEvent kind, int& code) {
            events << QStringLiteral("error %1").arg(int(kind));
            if (handleErrors)
                code = 0;
        };
        server.onAcceptError = [this](int) { events << u"accept error"_qs; };
    }

    // Opens the server; the events recorded start after its listen event.
    void start() {
        server.open();
        events.clear();
    }

    // A peer on 127.0.0.1 whose connect event has come.
    std::unique_ptr<RawPeer> connectPeer() {
        const qsizetype connects = events.count(u"connect"_qs);
        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(server.boundPort());
        if (peer && !waitUntil([&] { return events.count(u"connect"_qs) > connects; }))
            return nullptr;
        return peer;
    }
};

// Takes every free descriptor of this process away, and gives them back.
class DescriptorShortage {
public:
    DescriptorShortage() {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit tight = saved;
        tight.rlim_cur = highestOpen() + 1;
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken.push_back(fd);
    }
    ~DescriptorShortage() { end(); }
    void giveOneBack() {
        if (!taken.empty()) {
            ::close(taken.back());
            taken.pop_back();
        }
    }
    void end() {
        for (int fd : taken)
            ::close(fd);
        taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }

private:
    static rlim_t highestOpen() {
        rlim_t highest = 0;
        DIR* dir = ::opendir("/proc/self/fd");
        while (const dirent* entry = ::readdir(dir))
            highest = std::max<rlim_t>(highest, std::strtoul(entry->d_name, nullptr, 10));
        ::closedir(dir);
        return highest;
    }

    rlimit saved{};
    std::vector<int> taken;
};

// The descriptor of this process's end of the TCP connection whose other end has this local port.
int acceptedEndOf(quint16 peerPort) {
    for (int fd = 0; fd < 65536; ++fd) {
        struct stat status {};
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == peerPort)
            return fd;
    }
    return -1;
}

int optionOf(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

// The table of descriptors as the kernel holds it for this process ("FDSize" of its status).
int descriptorTableSize() {
    QFile status(u"/proc/self/status"_qs);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("FDSize:"))
            return line.mid(7).trimmed().toInt();
    return -1;
}

} // namespace

class ServerSocketTest : public QObject {
    Q_OBJECT
private slots:
    // The kernel grows the table as descriptors are opened, and with threads each growth stalls
    // the accept that needed it: an open server has grown it at once, as far as the limit allows.
    // First of all, before any other server of this process has grown it.
    void openGrowsTheTableOfDescriptorsAtOnce() {
        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        const int expected = int(std::min<rlim_t>(ServerSocket::PreparedDescriptors, limit.rlim_cur));
        if (descriptorTableSize() >= expected)
            QSKIP("the table is that large already");
        Recorded r;
        r.start();
        QVERIFY(descriptorTableSize() >= expected);
    }

    // A burst of newcomers waits in the system's queue, as long as the system allows it.
    void theListeningQueueIsTheSystemsLongest() {
        Recorded r;
        r.start();
        QFile maximum(u"/proc/sys/net/core/somaxconn"_qs);
        if (!maximum.open(QIODevice::ReadOnly))
            QSKIP("no /proc/sys/net/core/somaxconn");
        QProcess ss;
        ss.start(u"ss"_qs, {u"-Hltn"_qs, u"sport = :%1"_qs.arg(r.server.boundPort())});
        QVERIFY(ss.waitForFinished());
        // State, Recv-Q, then Send-Q: the backlog of a listening socket.
        const QByteArrayList columns = ss.readAllStandardOutput().simplified().split(' ');
        QCOMPARE(columns.value(2), maximum.readAll().trimmed());
    }

    // Options set once on the listening socket: every accepted connection must carry them, and
    // know its peer's address from the accept.
    void acceptedConnectionsSendWithoutDelayKeepAliveAndKnowTheirPeer() {
        Recorded r;
        QByteArray address;
        r.server.onClientConnect = [&](Connection& c) {
            address = c.peerAddress();
            r.events << u"connect"_qs;
        };
        r.start();
        QTcpSocket peer;
        QVERIFY(peer.bind(QHostAddress(u"127.0.0.9"_qs), 0));
        peer.connectToHost(QHostAddress::LocalHost, r.server.boundPort());
        QVERIFY(peer.waitForConnected(5000));
        QVERIFY(waitUntil([&] { return r.events.join(u", ") == u"connect"_qs; }));
        QCOMPARE(address, QByteArray("127.0.0.9"));
        const int accepted = acceptedEndOf(peer.localPort());
        QVERIFY(accepted >= 0);
        const struct {
            int level, name, value;
            const char* what;
        } options[] = {
            {IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY"},
            {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
            {IPPROTO_TCP, TCP_KEEPIDLE, 60, "TCP_KEEPIDLE"},
            {IPPROTO_TCP, TCP_KEEPINTVL, 10, "TCP_KEEPINTVL"},
            {IPPROTO_TCP, TCP_KEEPCNT, 3, "TCP_KEEPCNT"},
        };
        for (const auto& o : options)
            QVERIFY2(optionOf(accepted, o.level, o.name) == o.value, o.what);
    }

    // A kick ends the connection once its notice has left; with nothing queued there is nothing to
    // wait for: it closes at once, not at the kick's deadline as a send error.
    void aKickWithNothingQueuedClosesAtOnce() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> peer = r.connectPeer();
        QVERIFY(peer);
        Connection& c = *r.server.connection(0);
        QCOMPARE(c.queuedBytes(), 0);
        r.events.clear();
        c.close(CloseReason::Kicked);
        QCOMPARE(r.events.join(u", "), u"disconnect"_qs); // inside the close, with no error event
        QVERIFY(c.isClosed());
        QVERIFY(peer->waitForClose(Connection::KickDeadlineMs / 5));
    }

    void openFiresTheListenEventInsideBeforeListening() {
        Recorded r;
        bool activeInside = false;
        bool refusedInside = false;
        r.server.onListen = [&] {
            activeInside = r.server.isActive();
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, r.server.boundPort());
            refusedInside =
                !probe.waitForConnected(5000) && probe.error() == QAbstractSocket::ConnectionRefusedError;
            r.events << u"listen"_qs;
        };
        r.server.open();
        QCOMPARE(r.events.join(u", "), u"listen"_qs); // inside the open, before it returned
        QVERIFY(activeInside);
        QVERIFY(refusedInside);
        QVERIFY(r.server.isActive());
        QVERIFY(r.connectPeer()); // listening once the open has returned
    }

    void aTakenPortRaisesWithoutTheListenEvent() {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        Recorded r;
        r.server.setPort(other.serverPort());
        QVERIFY_THROWS_EXCEPTION(AppError, r.server.open());
        QVERIFY(r.events.isEmpty());
        QVERIFY(!r.server.isActive());
    }

    void listeningThatFailsAfterTheListenEventRaisesAndClosesAgain() {
        // The port is free while binding; the other socket takes it before the server listens.
        // Another program of the machine may bind the shared port meanwhile and listen on it
        // first: then the bind fails, and another port is tried.
        constexpr int Tries = 10;
        std::unique_ptr<PortBlocker> other;
        Recorded r;
        r.server.onListen = [&] {
            r.events << u"listen"_qs;
            other->listen();
        };
        for (int i = 0; i < Tries && r.events.isEmpty(); ++i) {
            other = std::make_unique<PortBlocker>();
            r.server.setPort(other->port());
            QVERIFY_THROWS_EXCEPTION(AppError, r.server.open());
        }
        QCOMPARE(r.events.join(u", "), u"listen"_qs);
        QVERIFY(!r.server.isActive());
        other->release();
        r.server.open(); // the failed open kept nothing of the port
        QVERIFY(r.server.isActive());
    }

    void aConnectionIsListedBeforeItsConnectEvent() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> first = r.connectPeer();
        QVERIFY(first);
        bool listed = false;
        r.server.onClientConnect = [&](Connection& c) {
            listed = r.server.connectionCount() == 2 && r.server.connection(1) == &c;
            r.events << u"connect"_qs;
        };
        QVERIFY(r.connectPeer());
        QVERIFY(listed);
    }

    void closeClosesEveryConnectionSilently() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> a = r.connectPeer(), b = r.connectPeer();
        QVERIFY(a && b);
        r.events.clear();
        r.server.close();
        QVERIFY(!r.server.isActive());
        QCOMPARE(r.server.connectionCount(), 0);
        QVERIFY(a->waitForClose());
        QVERIFY(b->waitForClose());
        QVERIFY(r.events.isEmpty());
    }

    void anOrderlyCloseFiresTheDisconnectEventWhileOpenAndListed() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> peer = r.connectPeer();
        QVERIFY(peer);
        bool listed = false;
        r.server.onClientDisconnect = [&](Connection& c) {
            listed = r.server.connectionCount() == 1 && r.server.connection(0) == &c;
            c.sendMessage("bye"); // still open: this goes out before the close
            r.events << u"disconnect"_qs;
        };
        peer->shutdownWrite(); // the peer ends its side and goes on reading
        QVERIFY(peer->waitFor("bye"));
        QVERIFY(peer->waitForClose());
        QCOMPARE(r.events.join(u", "), u"connect, disconnect"_qs);
        QVERIFY(listed);
        QVERIFY(waitUntil([&] { return r.server.connectionCount() == 0; }));
    }

    // A reset connection is reported and ended at once: one that never joined closes (nobody else
    // knows of it), one that joined ends as the next send to it would have.
    void aResetIsReportedAndEndsTheConnection_data() {
        QTest::addColumn<bool>("joined");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("reports");
        const QString unjoined = u"connect, error 4, disconnect"_qs,
                      joined = u"connect, error 4, error 1, disconnect"_qs;
        QTest::newRow("never joined, handled") << false << true << unjoined << 0;
        QTest::newRow("never joined, left to the component") << false << false << unjoined << 1;
        QTest::newRow("joined, handled") << true << true << joined << 0;
        QTest::newRow("joined, left to the component") << true << false << joined << 2;
    }
    void aResetIsReportedAndEndsTheConnection() {
        QFETCH(bool, joined);
        QFETCH(bool, handled);
        QFETCH(QString, events);
        QFETCH(int, reports);
        Recorded r;
        r.handleErrors = handled;
        r.start();
        std::unique_ptr<RawPeer> peer = r.connectPeer();
        QVERIFY(peer);
        if (joined)
            r.server.connection(0)->markJoined();
        peer->reset();
        QVERIFY(waitUntil([&] { return r.events.join(u", ") == events; }));
        QVERIFY(waitUntil([&] { return r.server.connectionCount() == 0; }));
        QCOMPARE(r.reports.texts.size(), reports);
    }

    void aSendQueueOverTheLimitOnlyMarksTheConnection() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> peer = r.connectPeer();
        QVERIFY(peer);
        r.events.clear();
        Connection* c = r.server.connection(0);
        // Nothing is written before the event loop runs again, so every byte stays queued.
        const QByteArray text(100'000, 'x');
        int sends = 0;
        while (c->isOpen() && sends < 20) {
            c->sendMessage(text);
            ++sends;
        }
        QCOMPARE(sends, int(Connection::SendQueueLimit / (text.size() + 1)) + 1);
        // No event inside the send: it comes once the code that sent has returned.
        QVERIFY(r.events.isEmpty());
        QCOMPARE(r.server.connectionCount(), 1);
        QVERIFY(waitUntil([&] { return r.events.join(u", ") == u"error 1, disconnect"_qs; }));
        QVERIFY(peer->waitForClose());
        QVERIFY(waitUntil([&] { return r.server.connectionCount() == 0; }));
        QVERIFY(r.reports.texts.isEmpty());
    }

    // Two peers' messages wait at once; the first read event overfills a third connection's
    // queue. Its error and disconnect events come after that read event, before the next one.
    void aSendErrorEndsTheConnectionBeforeTheNextSocketEvent() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> a = r.connectPeer(), b = r.connectPeer(), stalled = r.connectPeer();
        QVERIFY(a && b && stalled);
        Connection* victim = r.server.connection(2);
        r.events.clear();
        r.server.onClientRead = [&](Connection& c) {
            while (c.takeMessage()) {
            }
            r.events << u"read"_qs;
            while (victim->isOpen())
                victim->sendMessage(QByteArray(100'000, 'x'));
        };
        a->send("go");
        b->send("go");
        QVERIFY(waitUntil([&] { return r.events.size() == 4; }));
        QCOMPARE(r.events.join(u", "), u"read, error 1, disconnect, read"_qs);
    }

    void aConnectionClosedInsideAHandlerStaysListedUntilItEnds() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> a = r.connectPeer(), b = r.connectPeer();
        QVERIFY(a && b);
        Connection* first = r.server.connection(0);
        Connection* second = r.server.connection(1);
        QStringList seenInside;
        r.server.onClientRead = [&](Connection& c) {
            while (c.takeMessage()) {
            }
            second->close(CloseReason::User);
            seenInside = r.events;
            second->sendMessage("lost"); // closed but listed: sends nothing, reports nothing
            if (r.server.connectionCount() == 2 && r.server.connection(1) == second)
                seenInside << u"still listed"_qs;
        };
        a->send("go");
        QVERIFY(waitUntil([&] { return r.server.connectionCount() == 1; }));
        QCOMPARE(r.server.connection(0), first);
        QCOMPARE(seenInside.join(u", "), u"connect, connect, disconnect, still listed"_qs);
        QCOMPARE(r.events.size(), 3);
        QVERIFY(b->waitForClose());
        QVERIFY(b->messages().isEmpty());
    }

    void anErrorRaisedInAHandlerIsReportedAndTheServerGoesOn_data() {
        QTest::addColumn<QString>("handler");
        QTest::newRow("connect") << u"connect"_qs;
        QTest::newRow("read") << u"read"_qs;
        QTest::newRow("disconnect") << u"disconnect"_qs;
        QTest::newRow("error") << u"error 4"_qs;
    }
    void anErrorRaisedInAHandlerIsReportedAndTheServerGoesOn() {
        QFETCH(QString, handler);
        Recorded r;
        const auto raise = [&](const QString& event) {
            if (event == handler && r.reports.texts.isEmpty())
                throw AppError(u"raised in the "_qs + event + u" handler"_qs);
        };
        r.server.onClientConnect = [&](Connection&) {
            r.events << u"connect"_qs;
            raise(u"connect"_qs);
        };
        r.server.onClientRead = [&](Connection& c) {
            while (c.takeMessage()) {
            }
            r.events << u"read"_qs;
            raise(u"read"_qs);
        };
        r.server.onClientDisconnect = [&](Connection&) {
            r.events << u"disconnect"_qs;
            raise(u"disconnect"_qs);
        };
        r.server.onClientError = [&](Connection&, ErrorEvent kind, int& code) {
            code = 0;
            r.events << QStringLiteral("error %1").arg(int(kind));
            raise(r.events.last());
        };
        r.start();
        std::unique_ptr<RawPeer> peer = r.connectPeer();
        QVERIFY(peer);
        if (handler == u"read"_qs) {
            peer->send("x");
        } else if (handler == u"disconnect"_qs) {
            peer->close();
        } else if (handler == u"error 4"_qs) {
            peer->reset();
        }
        QVERIFY(waitUntil(
            [&] { return r.reports.texts == QStringList{u"raised in the "_qs + handler + u" handler"_qs}; }));
        std::unique_ptr<RawPeer> next = r.connectPeer(); // the program goes on with the next event
        QVERIFY(next);
        next->send("y");
        QVERIFY(waitUntil([&] { return r.events.endsWith(u"read"_qs); }));
        QVERIFY(r.server.isActive());
    }

    // A peer that sends more messages than its read allowance takes at once and then ends its
    // connection, all before the host reads anything: its end and the messages arrive in one
    // read, and the end waits until every message has been taken.
    void anEndWaitsBehindTheMessagesTheAllowanceHolds_data() {
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QString>("events");
        QTest::newRow("ends its side") << false << u"connect, disconnect"_qs;
        QTest::newRow("resets") << true << u"connect, error 4, disconnect"_qs;
    }
    void anEndWaitsBehindTheMessagesTheAllowanceHolds() {
        QFETCH(bool, reset);
        QFETCH(QString, events);
        Recorded r;
        r.start();
        int taken = 0, takenAtEnd = -1, slowed = 0;
        r.server.onClientRead = [&](Connection& c) {
            while (c.takeMessage())
                ++taken;
        };
        r.server.onReadSlowed = [&](Connection&) { ++slowed; };
        const auto ended = [&] {
            if (takenAtEnd < 0)
                takenAtEnd = taken;
        };
        r.server.onClientDisconnect = [&](Connection&) {
            ended();
            r.events << u"disconnect"_qs;
        };
        r.server.onClientError = [&](Connection&, ErrorEvent kind, int& code) {
            ended();
            r.events << QStringLiteral("error %1").arg(int(kind));
            code = 0;
        };
        // One receive's chunk exactly: the next receive of the same read finds the end.
        const QByteArray messages = onTheWire(QByteArrayList(Connection::ReceiveChunk / 2, "x"));
        DescriptorPeer peer = DescriptorPeer::connectTo(r.server.boundPort());
        QVERIFY(peer.isOpen());
        QCOMPARE(peer.sendRaw(messages), messages.size());
        if (reset)
            peer.reset();
        else
            peer.shutdownWrite();
        QVERIFY(waitUntil([&] { return r.events.join(u", ") == events; }));
        peer = {};
        QCOMPARE(takenAtEnd, int(Connection::ReceiveChunk / 2));
        QCOMPARE(slowed, 1);
        QVERIFY(waitUntil([&] { return r.server.connectionCount() == 0; }));
    }

    void anAcceptWithoutDescriptorsIsReportedAndAcceptingResumes() {
        Recorded r;
        r.start();
        std::unique_ptr<RawPeer> peer;
        {
            DescriptorShortage shortage;
            shortage.giveOneBack(); // for the peer's own socket
            peer = RawPeer::connectTo(r.server.boundPort());
            QVERIFY(peer);
            QVERIFY(waitUntil([&] { return r.events.join(u", ") == u"accept error"_qs; }));
        }
        QVERIFY(waitUntil([&] { return r.events.join(u", ") == u"accept error, connect"_qs; }));
        QVERIFY(r.reports.texts.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ServerSocketTest)
#include "server_socket_test.moc"
