// Limits that protect the others from one peer, each met for real on loopback: a few hundred
// connections that never join and never read while chat lines go to every connection (the
// budget of all unsent bytes); one connection that sends "j" again and again (the cap of its
// entries); a host that sends an endless roster (the participant's cap); and a message that
// arrives a byte at a time.
#include "platform/app_error.h"
#include "platform/connection.h"
#include "platform/cp932.h"
#include "platform/write_scheduler.h"
#include "tests/support/chat_harness.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/raw_peer.h"
#include "tests/support/stalled_peer.h"
#include "tests/support/temp_config.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

qint64 unsentAtHost(const ChatHarness& host) {
    qint64 total = 0;
    for (int i = 0; i < host.chat.Chat_Server.connectionCount(); ++i)
        total += host.chat.Chat_Server.connection(i)->queuedBytes();
    return total;
}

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
            QTRY_COMPARE(host.chat.Chat_Server.connectionCount(), i + 1);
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
        QVERIFY2(most <= WriteScheduler::SendBudgetBytes, qPrintable(QString::number(most)));
        QVERIFY(reader.chat.isJoined());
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
        QTRY_COMPARE(many->messages().count("y"), 8);
        QVERIFY(newcomer.join(port));
        QCOMPARE(host.chat.Users.Count(), 1 + 8 + 1);
        QCOMPARE(newcomer.view.roster(), host.view.roster());
        QCOMPARE(newcomer.chat.MyIndex, 9);
        QCOMPARE(host.log().count(sjis(u"参加の制限: 1つの接続から参加できるのは8人までです。それ以上の参加は無視します"_qs)), 1);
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
        QCOMPARE(p.me.chat.Users.Count(), 10000);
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
        Connection& wire = *host.chat.Chat_Server.connection(0);
        for (qsizetype i = 0; i < line.size(); ++i) {
            trickler->sendRaw(line.mid(i, 1));
            QTRY_COMPARE(wire.unreadBytes().size(), i + 1);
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
