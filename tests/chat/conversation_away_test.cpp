// Away and back: what a copy sends when its own activation changes, and how the mark reaches
// every roster, a newcomer's too.
#include "tests/support/chat_room.h"
#include "tests/support/host_fixture.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"

#include <QTest>
#include <memory>

namespace {

// What the participant sent since the last look, up to a chat line it sends now.
QByteArrayList sentBy(ChatHarness& me, RawPeer& host) {
    me.say(QStringLiteral("mark"));
    QByteArrayList messages = host.takeThrough("[" + me.chat.MyName + "] : mark");
    if (!messages.isEmpty())
        messages.removeLast();
    return messages;
}

} // namespace

class ConversationAwayTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempConfig> config;

private slots:
    void initTestCase() { config = std::make_unique<TempConfig>(); }

    void aParticipantSendsOneMessagePerNotice_data() {
        QTest::addColumn<QList<bool>>("notices"); // true: activated
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QByteArray>("ownItem");
        QTest::newRow("away") << QList<bool>{false} << QByteArrayList{"w"} << QByteArray("ken (away)");
        QTest::newRow("away and back")
            << QList<bool>{false, true} << QByteArrayList{"w", "c"} << QByteArray("ken");
        QTest::newRow("back") << QList<bool>{true} << QByteArrayList{"c"} << QByteArray("ken");
        QTest::newRow("away twice") << QList<bool>{false, false} << QByteArrayList{"w", "w"}
                                    << QByteArray("ken (away)");
    }
    void aParticipantSendsOneMessagePerNotice() {
        QFETCH(QList<bool>, notices);
        QFETCH(QByteArrayList, sent);
        QFETCH(QByteArray, ownItem);
        FakeHost fake;
        ChatHarness me(QStringLiteral("ken"));
        const auto host = me.connectTo(fake);
        QVERIFY(host);
        host->send(QByteArrayList{"v1", "ahost", "aamy", "aken", "y"});
        QVERIFY(me.caughtUp(*host));
        QCOMPARE(me.chat.MyIndex, 2);
        for (bool active : notices)
            me.chat.WMActivateApp(active);
        QCOMPARE(sentBy(me, *host), sent);
        QCOMPARE(me.view.roster().at(me.chat.MyIndex), ownItem);
        QCOMPARE(me.chat.Users.Select(me.chat.MyIndex).Away(), 0); // the mark lives in the view only
    }

    void aParticipantWithoutItsIndexSendsNothing_data() {
        QTest::addColumn<QByteArrayList>("sequence");
        QTest::newRow("no roster yet") << QByteArrayList{"v1"};
        QTest::newRow("roster without its y") << QByteArrayList{"v1", "ahost", "aamy"};
    }
    void aParticipantWithoutItsIndexSendsNothing() {
        QFETCH(QByteArrayList, sequence);
        FakeHost fake;
        ChatHarness me(QStringLiteral("ken"));
        const auto host = me.connectTo(fake);
        QVERIFY(host);
        host->send(sequence);
        QVERIFY(me.caughtUp(*host));
        const QByteArrayList roster = me.view.roster();
        me.chat.WMActivateApp(false);
        me.chat.WMActivateApp(true);
        QVERIFY(sentBy(me, *host).isEmpty());
        QCOMPARE(me.view.roster(), roster);
    }

    void anIdleCopyDoesNothing() {
        ChatHarness me(QStringLiteral("ken"));
        me.chat.WMActivateApp(false);
        QVERIFY(me.view.roster().isEmpty());
        QCOMPARE(me.view.caption(), sjis(QStringLiteral("みるりん")));
    }

    void theHostsNoticeGoesToEveryJoinedConnection_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("away");
        QTest::newRow("away") << false << QByteArray("w0") << QByteArray("host (away)") << 1;
        QTest::newRow("back") << true << QByteArray("c0") << QByteArray("host") << 0;
    }
    void theHostsNoticeGoesToEveryJoinedConnection() {
        QFETCH(bool, active);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, item);
        QFETCH(int, away);
        HostFixture f(QStringLiteral("host"));
        RawPeer* amy = f.join(QStringLiteral("amy"));
        RawPeer* bob = f.join(QStringLiteral("bob"));
        RawPeer* notJoined = f.connect();
        QVERIFY(amy && bob && notJoined);
        f.host.chat.WMActivateApp(active);
        QCOMPARE(f.host.view.roster().at(0), item);
        QCOMPARE(f.host.chat.Users.Select(0).Away(), away);
        const auto outcome = f.settle(*amy);
        QVERIFY(outcome);
        QCOMPARE(outcome->at(amy), QByteArrayList{sent});
        QCOMPARE(outcome->at(bob), QByteArrayList{sent});
        QVERIFY(outcome->at(notJoined).isEmpty());
    }

    void theMarkReachesEveryRoster() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        QVERIFY(amy && bob);

        room.host.chat.WMActivateApp(false);
        for (ChatHarness* copy : {amy, bob})
            QTRY_COMPARE(copy->view.roster().at(0), QByteArray("host (away)"));

        amy->chat.WMActivateApp(false);
        QCOMPARE(amy->view.roster().at(1), QByteArray("amy (away)")); // at once on its own roster
        for (ChatHarness* copy : {&room.host, bob})
            QTRY_COMPARE(copy->view.roster().at(1), QByteArray("amy (away)"));

        amy->chat.WMActivateApp(true);
        room.host.chat.WMActivateApp(true);
        for (ChatHarness* copy : {&room.host, amy, bob})
            QTRY_COMPARE(copy->view.roster(), (QByteArrayList{"host", "amy", "bob"}));
    }

    void aNewcomerSeesWhoIsAway() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        QVERIFY(amy);
        room.host.chat.WMActivateApp(false);
        amy->chat.WMActivateApp(false);
        QTRY_COMPARE(room.host.view.roster().at(1), QByteArray("amy (away)"));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        QVERIFY(bob);
        QCOMPARE(bob->view.roster(), (QByteArrayList{"host (away)", "amy (away)", "bob"}));
    }
};

QTEST_GUILESS_MAIN(ConversationAwayTest)
#include "conversation_away_test.moc"
