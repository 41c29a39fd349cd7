// One sender floods the host with chat lines as fast as its socket takes them, while an innocent
// participant reads at the pace of a windowed participant and sends an echo every 100 ms. The
// host reads the flooder more slowly: the innocent's echoes come back within a fraction of a
// second and it is never cut off; every line of the flood reaches it, in order, the flooder's own
// copies only after the time its read allowance needs (in messages for short lines, in bytes for
// long ones); the host logs the slowing once. The flooder either keeps its connection or ends its
// side right after the flood: its end waits behind its lines. Both peers run on threads of their own with
// blocking sockets, so that they send and read as fast as the host lets them while its event loop runs here.
#include "chat/texts.h"
#include "platform/read_allowance.h"
#include "tests/support/chat_harness.h"
#include "tests/support/descriptor_peer.h"
#include "tests/support/wait_for.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A flood: so many chat lines of so many bytes each, their end with them or not.
struct Flood {
    int lines;
    int lineBytes;
    bool endAfter;
    // Whether a message is a line of the flood: the innocent's own echoes are longer than short
    // lines and shorter than long ones.
    bool holds(const QByteArray& m) const { return m.size() == lineBytes && m.startsWith('['); }
};
// What a windowed participant shows in a second (docs/benchmarks.md).
constexpr double InnocentLinesPerSecond = 20000;
constexpr auto EchoEvery = std::chrono::milliseconds(100);
// The slowest echo allowed: the host reads the innocent's line at once and writes it behind at
// most the flood lines of a burst.
constexpr qint64 MaxEchoMs = 1000;
// How long each peer runs at most: the whole flood at the allowance's rate, many times over.
constexpr auto PeerDeadline = std::chrono::seconds(120);
// How long the test waits for both peers to end: their deadline, and time to notice it.
constexpr int PeersEndMs = int(std::chrono::milliseconds(PeerDeadline).count()) + 30000;

// The i-th line of the flood: "[", two printable bytes that count, and padding, so that the order
// can be checked.
constexpr int Alphabet = 94;
QByteArray floodLine(const Flood& flood, int i) {
    const int code = i % (Alphabet * Alphabet);
    const QByteArray line = QByteArray("[") + char('!' + code / Alphabet) + char('!' + code % Alphabet);
    return line + QByteArray(flood.lineBytes - line.size(), 'x');
}

qint64 msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A participant on a blocking socket of its own, cutting what it reads into messages.
class ThreadPeer {
public:
    explicit ThreadPeer(quint16 port) : peer(DescriptorPeer::connectTo(port)) {}

    bool sendAll(const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(descriptor(), bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    // Joins as name and reads up to the end of its join sequence.
    bool join(const QByteArray& name) {
        if (!peer.isOpen() || !sendAll("j" + name + '\0'))
            return false;
        for (;;) {
            const std::optional<QByteArrayList> messages = read(4096, 5000);
            if (!messages)
                return false;
            if (messages->contains("y"))
                return true;
        }
    }
    // What one receive of at most size bytes completes, waiting up to waitMs for it; nothing
    // when the host closed the connection or failed it, an empty list on time-out.
    std::optional<QByteArrayList> read(qsizetype size, int waitMs) {
        pollfd p{descriptor(), POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return QByteArrayList();
        QByteArray buffer(size, Qt::Uninitialized);
        const ssize_t n = ::recv(descriptor(), buffer.data(), std::size_t(size), 0);
        if (n <= 0)
            return std::nullopt;
        tail.append(buffer.constData(), n);
        QByteArrayList messages = tail.split('\0');
        tail = messages.takeLast();
        return messages;
    }
    void endSending() { peer.shutdownWrite(); }
    int descriptor() const { return peer.descriptor(); }

private:
    DescriptorPeer peer; // connected, blocking
    QByteArray tail;
};

// What a peer's thread tells the test: that it joined, and that it has ended.
struct PeerSeen {
    std::atomic<bool> joined = false, done = false;
};

// Joins as name; a peer that cannot is done at once.
bool joinOrEnd(ThreadPeer& peer, const QByteArray& name, PeerSeen& seen) {
    seen.joined = peer.join(name);
    seen.done = !seen.joined;
    return seen.joined;
}

// What the flooder saw: the time until its own last line came back, and whether that happened.
struct FloodSeen : PeerSeen {
    std::atomic<bool> allBack = false;
    std::atomic<qint64> lastBackMs = 0;
};

// Sends the whole flood, as fast as the socket takes it, while it reads what comes back; then
// ends its side, or goes on reading, as told, until its own lines are all back or the host
// closes the connection.
void sendFlood(quint16 port, const Flood& flood, FloodSeen& seen) {
    ThreadPeer peer(port);
    if (!joinOrEnd(peer, "flood", seen))
        return;
    QByteArray bytes;
    for (int i = 0; i < flood.lines; ++i)
        bytes += floodLine(flood, i) + '\0';
    const Clock::time_point start = Clock::now();
    qsizetype sent = 0;
    int back = 0;
    while (back < flood.lines && Clock::now() - start < PeerDeadline) {
        pollfd p{peer.descriptor(), short(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        if ((p.revents & POLLOUT) && sent < bytes.size()) {
            const ssize_t n = ::send(peer.descriptor(), bytes.constData() + sent,
                                     std::size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            sent += std::max<ssize_t>(n, 0);
            if (sent == bytes.size() && flood.endAfter)
                peer.endSending();
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::optional<QByteArrayList> messages = peer.read(65536, 0);
            if (!messages)
                break;
            for (const QByteArray& m : *messages)
                back += flood.holds(m);
        }
    }
    seen.lastBackMs = msSince(start);
    seen.allBack = back == flood.lines;
    seen.done = true;
}

// What the innocent saw.
struct InnocentSeen : PeerSeen {
    std::atomic<bool> cut = false, inOrder = true;
    std::atomic<int> floodLines = 0, echoesSent = 0, echoesBack = 0;
    std::atomic<qint64> slowestEchoMs = 0;
    std::atomic<bool> departureAfterFlood = false; // the flooder's "d" came after its last line
};

// Reads at the pace of a windowed participant and sends an echo every EchoEvery until the whole
// flood and every echo has come back (and, when the flooder ends, its departure), or the host
// cuts it off.
void beInnocent(quint16 port, const Flood& flood, InnocentSeen& seen) {
    ThreadPeer peer(port);
    if (!joinOrEnd(peer, "inno", seen))
        return;
    const Clock::time_point start = Clock::now();
    std::vector<Clock::time_point> sentAt;
    Clock::time_point nextEcho = start;
    qint64 shown = 0;
    bool departed = false;
    auto finished = [&] {
        return seen.floodLines == flood.lines && seen.echoesBack == seen.echoesSent &&
               (departed || !flood.endAfter);
    };
    while (!finished() && Clock::now() - start < PeerDeadline) {
        if (Clock::now() >= nextEcho && seen.floodLines < flood.lines) {
            sentAt.push_back(Clock::now());
            peer.sendAll("[inno] : echo " + QByteArray::number(qsizetype(sentAt.size() - 1)) + '\0');
            seen.echoesSent = int(sentAt.size());
            nextEcho += EchoEvery;
        }
        const std::optional<QByteArrayList> messages = peer.read(4096, 20);
        if (!messages) {
            seen.cut = true;
            break;
        }
        for (const QByteArray& m : *messages) {
            if (flood.holds(m)) {
                seen.inOrder = seen.inOrder && m == floodLine(flood, seen.floodLines) && !departed;
                ++seen.floodLines;
            } else if (m.startsWith("[inno] : echo ")) {
                const qsizetype k = m.mid(14).toLongLong();
                const qint64 ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt.at(k))
                        .count();
                seen.slowestEchoMs = std::max<qint64>(seen.slowestEchoMs, ms);
                ++seen.echoesBack;
            } else if (m.startsWith('d')) {
                departed = true;
                seen.departureAfterFlood = seen.floodLines == flood.lines;
            }
        }
        // Each line costs the time a window takes to show it.
        shown += messages->size();
        std::this_thread::sleep_until(
            start + std::chrono::microseconds(qint64(shown * 1e6 / InnocentLinesPerSecond)));
    }
    seen.done = true;
}

} // namespace

class ReadFairnessTest : public QObject {
    Q_OBJECT
private slots:
    void aFlooderIsReadMoreSlowly_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("lineBytes");
        QTest::addColumn<bool>("endAfter");
        // A dozen seconds' worth of short lines at the allowance's rate, well past its burst.
        QTest::newRow("short lines, keeps its connection") << 60000 << 3 << false;
        QTest::newRow("short lines, ends its side after the flood") << 60000 << 3 << true;
        // Many times the burst of bytes, in lines of nearly the largest size.
        QTest::newRow("long lines") << 200 << 60000 << false;
    }
    void aFlooderIsReadMoreSlowly() {
        QFETCH(int, lines);
        QFETCH(int, lineBytes);
        QFETCH(bool, endAfter);
        const Flood flood{lines, lineBytes, endAfter};
        ChatHarness host(u"ホスト"_qs);
        const quint16 port = host.host();
        QVERIFY(port != 0);

        InnocentSeen innocent;
        std::thread innocentThread(beInnocent, port, std::cref(flood), std::ref(innocent));
        QVERIFY(waitUntil([&] { return innocent.joined || innocent.done; }));
        FloodSeen flooder;
        std::thread flooderThread(sendFlood, port, std::cref(flood), std::ref(flooder));
        const bool ended = waitUntil([&] { return innocent.done && flooder.done; }, PeersEndMs);
        innocentThread.join();
        flooderThread.join();
        QVERIFY(ended);

        qInfo("the innocent's slowest echo: %lld ms; %d of %d flood lines reached it; the flooder's "
              "own lines were back after %lld ms",
              qint64(innocent.slowestEchoMs), int(innocent.floodLines), lines, qint64(flooder.lastBackMs));
        QVERIFY(innocent.joined && flooder.joined);
        QVERIFY(!innocent.cut);
        QCOMPARE(int(innocent.floodLines), lines);
        QVERIFY(innocent.inOrder);
        QVERIFY2(innocent.slowestEchoMs < MaxEchoMs, qPrintable(QString::number(innocent.slowestEchoMs)));
        QCOMPARE(int(innocent.echoesBack), int(innocent.echoesSent));
        if (endAfter) {
            QVERIFY(innocent.departureAfterFlood);
        } else {
            QVERIFY(flooder.allBack);
            // Read no faster than the allowance: what passed its bursts took its time.
            const double messagesMs =
                (lines - ReadAllowance::MessageBurst) / ReadAllowance::MessagesPerSecond * 1000;
            const double bytesMs = (double(lines) * (lineBytes + 1) - ReadAllowance::ByteBurst) /
                                   ReadAllowance::BytesPerSecond * 1000;
            const double leastMs = std::max(messagesMs, bytesMs);
            QVERIFY2(double(flooder.lastBackMs) >= 0.9 * leastMs,
                     qPrintable(QString::number(flooder.lastBackMs)));
        }

        qsizetype slowedLines = 0, floodLogged = 0;
        for (const QByteArray& line : host.log()) {
            slowedLines += line.startsWith(texts::ReadSlowedHead + "flood" + texts::ReadSlowedTail);
            floodLogged += flood.holds(line);
        }
        QCOMPARE(slowedLines, 1);
        QCOMPARE(floodLogged, lines);
    }
};

QTEST_MAIN(ReadFairnessTest)
#include "read_fairness_test.moc"
