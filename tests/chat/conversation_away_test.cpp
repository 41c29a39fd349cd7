// Away and back: what a copy sends when its own activation changes, and how the mark reaches
// every roster, a newcomer's too.
#include "tests/support/chat_room.h"
#include "tests/support/host_fixture.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTest>

// The tests look at one notice from three sides: a participant against a fake host, a host against
// raw connections, and a whole room of copies. WMActivateApp(false) stands for going to the
// background and true for coming back. A participant sends a bare "w" or "c"; the host's messages
// carry a roster index as well.
class ConversationAwayTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void aParticipantSendsOneMessagePerNotice_data() {
        QTest::addColumn<QList<bool>>("notices"); // true: activated
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QByteArray>("ownItem");
        QTest::newRow("away") << QList<bool>{false} << QByteArrayList{"w"} << QByteArray("ken (away)");
        QTest::newRow("away and back")
            << QList<bool>{false, true} << QByteArrayList{"w", "c"} << QByteArray("ken");
        QTest::newRow("back") << QList<bool>{true} << QByteArrayList{"c"} << QByteArray("ken");
        // Notices are not compared with the state before: a second "away" sends a second "w", and
        // the mark is not added to the roster item twice.
        QTest::newRow("away twice") << QList<bool>{false, false} << QByteArrayList{"w", "w"}
                                    << QByteArray("ken (away)");
    }
    void aParticipantSendsOneMessagePerNotice() {
        QFETCH(QList<bool>, notices);
        QFETCH(QByteArrayList, sent);
        QFETCH(QByteArray, ownItem);
        OnFakeHost p;
        QVERIFY(p.join({"v1", "ahost", "aamy", "aken", "y"}));
        // The index is the place of the own name in the order of the "a" messages: host 0, amy 1,
        // ken 2.
        QCOMPARE(p.me.chat.myIndex(), 2);
        for (bool active : notices)
            p.me.chat.WMActivateApp(active);
        QCOMPARE(p.sent(), sent);
        QCOMPARE(p.me.view.roster().at(p.me.chat.myIndex()), ownItem);
        QCOMPARE(p.me.chat.users().Select(p.me.chat.myIndex()).Away(), 0); // the mark lives in the view only
    }

    void aParticipantWithoutItsIndexSendsNothing_data() {
        QTest::addColumn<QByteArrayList>("sequence");
        // Neither sequence reaches the "y", so the participant does not know which roster entry is
        // its own and has nothing to mark.
        QTest::newRow("no roster yet") << QByteArrayList{"v1"};
        QTest::newRow("roster without its y") << QByteArrayList{"v1", "ahost", "aamy"};
    }
    void aParticipantWithoutItsIndexSendsNothing() {
        QFETCH(QByteArrayList, sequence);
        OnFakeHost p;
        QVERIFY(p.join(sequence));
        // The roster differs from row to row, so it is kept here and compared afterwards: it must
        // be unchanged, whatever it held.
        const QByteArrayList roster = p.me.view.roster();
        p.me.chat.WMActivateApp(false);
        p.me.chat.WMActivateApp(true);
        QVERIFY(p.sent().isEmpty());
        QCOMPARE(p.me.view.roster(), roster);
    }

    // A participant that goes to the background during its join (after its first "a", before
    // the "y") is away for everyone: the "y" sends the notice it could not send before. One that
    // came back meanwhile, or never went, sends nothing then.
    void awayDuringTheJoinIsSentAtTheY_data() {
        QTest::addColumn<QList<bool>>("beforeConnecting");
        QTest::addColumn<QList<bool>>("duringTheJoin");
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QByteArray>("ownItem");
        QTest::newRow("away during the join")
            << QList<bool>{} << QList<bool>{false} << QByteArrayList{"w"} << QByteArray("ken (away)");
        // Only the state at the "y" counts, not the way to it. Away and back again leaves nothing
        // to tell, so not even a "c" is sent.
        QTest::newRow("away and back during the join")
            << QList<bool>{} << QList<bool>{false, true} << QByteArrayList{} << QByteArray("ken");
        // A notice that comes before there is a connection is not lost: the copy remembers it and
        // sends the "w" when the join completes.
        QTest::newRow("in the background since before connecting")
            << QList<bool>{false} << QList<bool>{} << QByteArrayList{"w"} << QByteArray("ken (away)");
        QTest::newRow("present throughout")
            << QList<bool>{} << QList<bool>{} << QByteArrayList{} << QByteArray("ken");
    }
    void awayDuringTheJoinIsSentAtTheY() {
        QFETCH(QList<bool>, beforeConnecting);
        QFETCH(QList<bool>, duringTheJoin);
        QFETCH(QByteArrayList, sent);
        QFETCH(QByteArray, ownItem);
        OnFakeHost p;
        for (bool active : beforeConnecting)
            p.me.chat.WMActivateApp(active);
        // The join stops short of "aken" and "y", so the notices that follow fall into the time
        // when the copy cannot send them.
        QVERIFY(p.join({"v1", "ahost", "aamy"}));
        for (bool active : duringTheJoin)
            p.me.chat.WMActivateApp(active);
        // The rest of the join comes only after the notices, and its "y" releases the one still
        // due.
        QVERIFY(p.deliver(onTheWire({"aken", "y"})));
        QCOMPARE(p.sent(), sent);
        QCOMPARE(p.me.view.roster(), (QByteArrayList{"host", "amy", ownItem}));
    }

    void anIdleCopyDoesNothing() {
        ChatHarness me(QStringLiteral("ken"));
        me.chat.WMActivateApp(false);
        QVERIFY(me.view.roster().isEmpty());
        QCOMPARE(me.view.caption(), sjis(QStringLiteral("みるりん")));
    }

    // The 0 in "w0" and "c0" is the host's own roster index, which tells the receivers whose item
    // to mark.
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
        const auto [amy, bob] = f.joinAll(QStringLiteral("amy"), QStringLiteral("bob"));
        // This connection is open but has not sent its "j". It has no roster to mark, so the
        // notice must pass it by.
        RawPeer* notJoined = f.connect();
        QVERIFY(amy && bob && notJoined);
        f.host.chat.WMActivateApp(active);
        QCOMPARE(f.host.view.roster().at(0), item);
        // Unlike a participant, the host also keeps the state in its list of users, not just in
        // the view.
        QCOMPARE(f.host.chat.users().Select(0).Away(), away);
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
        // Positions are the same on every copy, so index 0 is the host and index 1 is amy wherever
        // the roster is read.
        for (ChatHarness* copy : {amy, bob})
            QVERIFY(waitUntil([&] { return copy->view.roster().at(0) == QByteArray("host (away)"); }));

        amy->chat.WMActivateApp(false);
        QCOMPARE(amy->view.roster().at(1), QByteArray("amy (away)")); // at once on its own roster
        // The notice takes two steps: amy sends it to the host, and the host passes it on to bob.
        // That is why both are waited for, while amy's own roster was checked at once.
        for (ChatHarness* copy : {&room.host, bob})
            QVERIFY(waitUntil([&] { return copy->view.roster().at(1) == QByteArray("amy (away)"); }));

        amy->chat.WMActivateApp(true);
        room.host.chat.WMActivateApp(true);
        // The two returns travel separately, so the whole roster is compared until both marks are
        // gone.
        for (ChatHarness* copy : {&room.host, amy, bob})
            QVERIFY(waitUntil([&] { return copy->view.roster() == (QByteArrayList{"host", "amy", "bob"}); }));
    }

    void aNewcomerSeesWhoIsAway() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        QVERIFY(amy);
        room.host.chat.WMActivateApp(false);
        amy->chat.WMActivateApp(false);
        // The host must know of amy's absence before bob joins. Otherwise bob could get the mark
        // from a later notice, and the test would not show that the join itself brings it.
        QVERIFY(waitUntil([&] { return room.host.view.roster().at(1) == QByteArray("amy (away)"); }));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        QVERIFY(bob);
        // There is no wait here: both marks have to be in bob's roster by the time his join is
        // complete.
        QCOMPARE(bob->view.roster(), (QByteArrayList{"host (away)", "amy (away)", "bob"}));
    }
};

QTEST_GUILESS_MAIN(ConversationAwayTest)
#include "conversation_away_test.moc"
