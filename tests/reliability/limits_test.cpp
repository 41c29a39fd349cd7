// Limits that protect the others from one peer, each met for real on loopback: a few hundred
// connections that never join and never read while chat lines go to every connection (the
// budget of all unsent bytes); one connection that sends "j" again and again (the cap of its
// entries); a host that sends an endless roster (the participant's cap); and a message that
// arrives a byte at a time.
#include "platform/app_error.h"
#include "platform/connection.h"
#include "platform/cp932.h"
#include "platform/write_scheduler.h"
#include "tests/support/chat_access.h"
#include "tests/support/chat_harness.h"
#include "tests/support/descriptor_peer.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/process_resources.h"
#include "tests/support/raw_peer.h"
#include "tests/support/stalled_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

qint64 unsentAtHost(const ChatHarness& host) {
    qint64 total = 0;
    for (int i = 0; i < host.chat.chatServer().connectionCount(); ++i)
        total += host.chat.chatServer().connection(i)->queuedBytes();
    return total;
}

// A participant that joins as name and then reads nothing more, its receive buffer small, so
// that what the host sends it soon waits in the host's queue; none when it did not join.
std::unique_ptr<RawPeer> joinedNonReader(quint16 port, const QByteArray& name) {
    std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port);
    if (!peer)
        return nullptr;
    peer->tcp().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    peer->send("j" + name);
    if (!peer->waitFor("y"))
        return nullptr;
    peer->stopReading();
    return peer;
}

// Peers on socket pairs that the host adopts as accepted connections: a thousand of them cost no
// listening backlog. Everything the host sends them is read and dropped.
class PairPeers {
public:
    // A new peer of the host; false when the system has no descriptors left.
    bool add(ServerSocket& server) {
        auto [ours, hosts] = DescriptorPeer::socketPair();
        if (!ours.isOpen())
            return false;
        server.adopt(hosts.release());
        ends.push_back(std::move(ours));
        return true;
    }
    void send(std::size_t peer, const QByteArray& bytes) { (void)ends.at(peer).sendRaw(bytes); }
    // Reads what waits on that peer; true when the host closed that peer's end.
    bool drain(std::size_t peer) {
        DescriptorPeer& end = ends.at(peer);
        end.receiveWaiting();
        end.takeReceived(); // dropped
        return end.atEnd();
    }
    void drainAll() {
        for (std::size_t i = 0; i < ends.size(); ++i)
            drain(i);
    }

private:
    std::vector<DescriptorPeer> ends;
};

} // namespace

class LimitsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        reports.clear();
        app_error::setReporter([this](const QString& text) { reports.append(text); });
    }

    // 150 stalled connections could hold 150 MiB at the host; the budget keeps 64 MiB, and the
    // participant that reads gets every line.
    void unjoinedNonReadersStayWithinTheBudget() {
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), reader(u"よむ"_qs);
        const quint16 port = host.host();
        QVERIFY(port);
        std::vector<std::unique_ptr<StalledPeer>> stalled;
        for (int i = 0; i < 150; ++i) {
            stalled.push_back(std::make_unique<StalledPeer>(port));
            QVERIFY(stalled.back()->isConnected());
            // One at a time: the listening backlog is short.
            QVERIFY(waitUntil([&] { return host.chat.chatServer().connectionCount() == i + 1; }));
        }
        QVERIFY(reader.join(port));
        const QString text(60000, u'x');
        qint64 most = 0;
        for (int i = 0; i < 120 && !host.log().contains("Client Send Error."); ++i) {
            const QString line = QString::number(i) + text;
            reader.say(line);
            QVERIFY(reader.waitForLog(u"[よむ] : "_qs + line));
            most = std::max(most, unsentAtHost(host));
        }
        for (int i = 0; i < 40; ++i) {
            const QString line = u"after "_qs + QString::number(i) + text;
            reader.say(line);
            QVERIFY(reader.waitForLog(u"[よむ] : "_qs + line));
            most = std::max(most, unsentAtHost(host));
        }
        QVERIFY(host.log().contains("Client Send Error."));
        // Logged once for the run, naming the first connection it ends, before that one's error.
        const QByteArray budget = sjis(
            u"送信の制限: 全員への未送信が64MiBを超えました。いちばん多く溜めているアドレスの、いちばん長く受け取っていない <127.0.0.1> の接続を切ります"_qs);
        QCOMPARE(host.log().count(budget), 1);
        QCOMPARE(host.log().value(host.log().indexOf(budget) + 1), QByteArray("Client Send Error."));
        QVERIFY(host.log().indexOf(budget) < host.log().indexOf("Client Send Error."));
        QVERIFY(host.log().count("Client Send Error.") > 1);
        QVERIFY2(most <= WriteScheduler::SendBudgetBytes, qPrintable(QString::number(most)));
        QVERIFY(reader.chat.isJoined());
        QCOMPARE(reports, QStringList());
    }

    // A participant that pauses (0.6 MB behind, under its own limit) is not the one the budget
    // ends when 1,000 connections that never read push the total past it, although it holds
    // more than any one of them: the budget ends those of the address that holds the most (the
    // socket pairs, which have none), first the ones that took nothing for longest. (Socket pairs: the kernel
    // takes only a few hundred kilobytes into each, where a loopback TCP connection takes megabytes.)
    void theBudgetEndsTheNonReadersNotAPausedParticipant() {
        if (!descriptorsFor(2 * 1000 + 10))
            QSKIP("too few descriptors for the crowd");
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), reader(u"よむ"_qs);
        const quint16 port = host.host();
        QVERIFY(port && reader.join(port));
        const std::unique_ptr<RawPeer> paused = joinedNonReader(port, "まつ");
        QVERIFY(paused);
        // Watched, not held: were the host to end it, the test fails instead of reading freed memory.
        const QPointer<Connection> readerAtHost = host.chat.users().Select(1).Socket();
        const QPointer<Connection> pausedAtHost = host.chat.users().Select(2).Socket();
        QVERIFY(readerAtHost && pausedAtHost);
        const QString big(60000, u'x');
        for (int i = 0; i < 100 && pausedAtHost && pausedAtHost->queuedBytes() < 600'000; ++i) {
            reader.say(QString::number(i) + big);
            QVERIFY(reader.waitForLog(u"[よむ] : "_qs + QString::number(i) + big));
        }
        QVERIFY(pausedAtHost && pausedAtHost->queuedBytes() >= 600'000);

        PairPeers neverReading;
        for (int i = 0; i < 1000; ++i)
            QVERIFY(neverReading.add(ChatAccess::server(host.chat)));
        const QString small(8000, u'y');
        QStringList said;
        const auto sayNext = [&] {
            said.append(QString::number(said.size()) + small);
            reader.say(said.last());
            return reader.waitForLog(u"[よむ] : "_qs + said.last());
        };
        const auto others = [&] {
            QList<Connection*> pairs;
            for (int k = 0; k < host.chat.chatServer().connectionCount(); ++k)
                if (Connection* c = host.chat.chatServer().connection(k); c != readerAtHost && c != pausedAtHost)
                    pairs.append(c);
            return pairs;
        };
        // First every pair's kernel fills: a pair then holds more than two lines, and its peer
        // takes nothing from then on. Until ReadingMs after that, the budget would count the pairs
        // as reading and spare them; past it they are the non-readers they are.
        const auto everyPairFull = [&] {
            const QList<Connection*> pairs = others();
            return std::all_of(pairs.cbegin(), pairs.cend(),
                               [&](const Connection* c) { return c->queuedBytes() > 2 * small.size(); });
        };
        for (int i = 0; i < 200 && !everyPairFull(); ++i)
            QVERIFY(sayNext());
        QVERIFY(everyPairFull());
        QVERIFY2(!host.log().contains("Client Send Error."), "the budget acted before the pairs stopped taking");
        QTest::qWait(int(WriteScheduler::ReadingMs) + AbsenceWaitMs); // about time: the reading window
        qint64 mostOfOne = 0;
        for (int i = 0; i < 200 && !host.log().contains("Client Send Error."); ++i) {
            QVERIFY(sayNext());
            for (const Connection* c : others())
                mostOfOne = std::max(mostOfOne, c->queuedBytes());
        }
        QVERIFY(host.log().contains("Client Send Error."));
        QVERIFY2(pausedAtHost && pausedAtHost->isOpen(),
                 qPrintable(u"the paused participant was ended, after %1 lines"_qs.arg(said.size())));
        qInfo(
            "the budget acted after %lld lines; the paused participant held %lld bytes, the most of another "
            "%lld; %d connections left",
            qint64(said.size()), qint64(pausedAtHost->queuedBytes()), mostOfOne,
            host.chat.chatServer().connectionCount());
        QVERIFY(pausedAtHost->queuedBytes() > mostOfOne);
        QCOMPARE(host.chat.users().Count(), 3);
        QCOMPARE(reports, QStringList());
    }

    // A peer that reads nothing and sends "j" again every 900 KB: the exemption of its own join
    // sequence counts once, so the lines queued before a later "j" still count, and it is cut
    // once a megabyte of them waits.
    void aNewcomersExemptionCountsOnce() {
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), reader(u"よむ"_qs);
        const quint16 port = host.host();
        QVERIFY(port && reader.join(port));
        const std::unique_ptr<RawPeer> asker = joinedNonReader(port, "たのむ");
        QVERIFY(asker);
        Connection* atHost = host.chat.users().Select(2).Socket();
        const QString big(60000, u'x');
        qint64 most = 0;
        qint64 next = 900'000;
        for (int i = 0; i < 300 && !host.log().contains("Client Send Error."); ++i) {
            if (atHost->queuedBytes() >= next) {
                asker->send("jまた");
                next += 900'000;
            }
            reader.say(QString::number(i) + big);
            QVERIFY(reader.waitForLog(u"[よむ] : "_qs + QString::number(i) + big));
            if (host.log().contains("Client Send Error."))
                break;
            most = std::max(most, atHost->queuedBytes());
        }
        QVERIFY(host.log().contains("Client Send Error."));
        qInfo("the asker held at most %lld bytes before it was cut", most);
        QVERIFY2(most <= Connection::SendQueueLimit + 2 * 60'100, qPrintable(QString::number(most)));
        QCOMPARE(reports, QStringList());
    }

    // 2,000 connections that each send 60,000 bytes of a message and never its NUL: the receive
    // buffers count in the budget, so the host holds no more than it allows, ends the connections
    // past it, and gives the memory back once they have gone.
    void unfinishedMessagesCountInTheBudget() {
        if (!descriptorsFor(2 * 2000))
            QSKIP("too few descriptors for 2,000 socket pairs");
        TempConfig config;
        ChatHarness host(u"ホスト"_qs);
        QVERIFY(host.host());
        const qint64 before = residentKiB();
        {
            PairPeers peers;
            const QByteArray unfinished = "[" + QByteArray(60000, 'u');
            qint64 most = 0;
            for (std::size_t i = 0; i < 2000; ++i) {
                QVERIFY(peers.add(ChatAccess::server(host.chat)));
                peers.send(i, unfinished);
                if (i % 50 == 49) {
                    QVERIFY(waitUntil([&] { return WriteScheduler::instance().receiveBytes() > 0; }));
                    QTest::qWait(20); // about time: a sample of the peak while the host reads the batch
                    most = std::max(most, WriteScheduler::instance().receiveBytes());
                }
            }
            QVERIFY(waitUntil([&] { return host.log().contains("Client Send Error."); }));
            qInfo("receive buffers at most %lld bytes, %d of 2,000 connections left, %lld KiB resident", most,
                  host.chat.chatServer().connectionCount(), residentKiB());
            QVERIFY2(most <= WriteScheduler::SendBudgetBytes, qPrintable(QString::number(most)));
        }
        QVERIFY(waitUntil([&] { return host.chat.chatServer().connectionCount() == 0; }));
        QCOMPARE(WriteScheduler::instance().receiveBytes(), 0);
        const qint64 after = residentKiB();
        qInfo("resident %lld KiB before, %lld KiB after they left", before, after);
#if !defined(__SANITIZE_ADDRESS__) // whose quarantine keeps freed memory
        QVERIFY2(after - before < 8 * 1024, qPrintable(QString::number(after - before)));
#endif
        QCOMPARE(reports, QStringList());
    }

    // One connection's twentieth "j" adds nothing past its eighth; a newcomer after it joins and
    // shows the host's roster.
    void oneConnectionAddsAtMostEightEntries() {
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), newcomer(u"あと"_qs);
        const quint16 port = host.host();
        QVERIFY(port);
        std::unique_ptr<RawPeer> many = RawPeer::connectTo(port);
        QVERIFY(many && many->waitFor("v1"));
        QByteArrayList joins;
        for (int i = 0; i < 20; ++i)
            joins.append("j" + QByteArray(250, 'a' + i % 26));
        many->send(joins);
        QVERIFY(waitUntil([&] { return many->messages().count("y") == 8; }));
        QVERIFY(newcomer.join(port));
        QCOMPARE(host.chat.users().Count(), 1 + 8 + 1);
        QCOMPARE(newcomer.view.roster(), host.view.roster());
        QCOMPARE(newcomer.chat.myIndex(), 9);
        QCOMPARE(host.log().count(sjis(u"参加の制限: 1つの接続から参加できるのは8人までです。それ以上の参加は無視します"_qs)), 1);
        QCOMPARE(reports, QStringList());
    }

    // 1,250 connections of 8 entries each fill the roster to 10,000 with the host and one
    // participant; a "j" past it ends its connection as a kick would, and the participant, at its
    // own cap, shows the host's roster.
    void theRosterHoldsAtMostTenThousandEntries() {
        if (!descriptorsFor(2 * 1251))
            QSKIP("too few descriptors for 1,251 socket pairs");
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), watcher(u"みる"_qs);
        const quint16 port = host.host();
        QVERIFY(port && watcher.join(port));
        PairPeers peers;
        const QByteArray eight = onTheWire(QByteArrayList(8, "jn"));
        // In batches of 50 connections, each batch taken in before the next comes.
        std::size_t added = 0;
        for (int entries = host.chat.users().Count(); entries < 10000;) {
            for (int k = 0; k < 50 && entries < 10000; ++k, ++added) {
                QVERIFY(peers.add(ChatAccess::server(host.chat)));
                const int room = std::min(8, 10000 - entries);
                peers.send(added, onTheWire(QByteArrayList(room, "jn")));
                entries += room;
            }
            QVERIFY(waitUntil([&] {
                peers.drainAll();
                return host.chat.users().Count() == entries;
            }));
        }
        QCOMPARE(added, std::size_t(1250));
        QVERIFY(peers.add(ChatAccess::server(host.chat)));
        const std::size_t late = added;
        peers.send(late, eight);
        QVERIFY(waitUntil([&] {
            peers.drainAll();
            return peers.drain(late);
        }));
        QCOMPARE(host.chat.users().Count(), 10000);
        QCOMPARE(host.log().count(sjis(u"参加の制限: 名簿が10000人に達しています。<n> の接続を切ります"_qs)), 1);
        host.say(u"marker"_qs);
        QVERIFY(waitUntil([&] {
            peers.drainAll();
            return watcher.log().contains(sjis(u"[ホスト] : marker"_qs));
        }));
        QCOMPARE(watcher.view.roster(), host.view.roster());
        // A newcomer that finds the roster full is told why before its connection ends.
        ChatHarness refused(u"おそい"_qs);
        refused.connect(port);
        QVERIFY(refused.waitForLog(u"[ホスト] : 参加できません: 名簿が10000人に達しています"_qs));
        QVERIFY(refused.waitForLog(u"サーバーとの接続が切れました"_qs));
        QCOMPARE(reports, QStringList());
    }

    // A host that sends an endless roster: the participant keeps 10,000 entries, logs it once,
    // and the join still completes.
    void aParticipantKeepsAtMostTenThousandEntries() {
        TempConfig config;
        OnFakeHost p;
        QVERIFY(p.connect());
        QByteArrayList sequence{"v1"};
        for (int i = 0; i < 10050; ++i)
            sequence.append("a" + QByteArray::number(i));
        sequence.append("y");
        sequence.append("jlate");
        QVERIFY(p.deliver(onTheWire(sequence)));
        QCOMPARE(p.me.chat.users().Count(), 10000);
        QCOMPARE(p.me.view.roster().size(), 10000);
        QVERIFY(p.me.chat.isJoined());
        QCOMPARE(p.me.takeLog().count(u"受信の制限: サーバーの名簿は10000人まで受け取ります。それ以上は無視します"_qs), 1);
    }

    // Each byte its own read: the message waits, unseen, and arrives once, whole.
    void aMessageTrickledAByteAtATimeArrivesWhole() {
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), other(u"ほか"_qs);
        const quint16 port = host.host();
        QVERIFY(port);
        std::unique_ptr<RawPeer> trickler = RawPeer::connectTo(port);
        QVERIFY(trickler && trickler->waitFor("v1"));
        QVERIFY(other.join(port));
        const QByteArray line = "[" + QByteArray(5000, 'z');
        Connection& wire = *host.chat.chatServer().connection(0);
        for (qsizetype i = 0; i < line.size(); ++i) {
            trickler->sendRaw(line.mid(i, 1));
            QVERIFY(waitUntil([&] { return wire.unreadBytes().size() == i + 1; }));
        }
        trickler->sendRaw(QByteArray(1, '\0'));
        QVERIFY(other.waitForLog(QString::fromLatin1(line)));
        QCOMPARE(host.log().count(line), 1);
        QCOMPARE(wire.unreadBytes().size(), 0);
    }

private:
    QStringList reports;
};

QTEST_GUILESS_MAIN(LimitsTest)
#include "limits_test.moc"
