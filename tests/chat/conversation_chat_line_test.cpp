// The chat line: its shape on the wire, a participant's line that shows only when the host's
// relay comes back, the host's line that shows at once and goes to every connection.
#include "platform/cp932.h"
#include "tests/support/chat_room.h"
#include "tests/support/host_fixture.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/temp_config.h"

#include <QTest>

// Each test types through say() and then looks at two places: the log of the copy that typed, and
// the messages that reached the other end. OnFakeHost and HostFixture let the test hold one end of
// the wire, so exact bytes can be compared; ChatRoom links whole copies and shows what arrives in
// their logs. Joining or hosting may already have filled a log, so takeLog() empties it before the
// line under test wherever the whole log is compared afterwards.
class ConversationChatLineTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void aParticipantsLineGoesToTheHostOnce_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("plain") << "ken"
                               << "hi" << QByteArray("[ken] : hi");
        // Blanks are not trimmed: the three typed ones follow the separator's own blank, so the
        // message ends in four.
        QTest::newRow("blanks only are a line") << "ken"
                                                << "   " << QByteArray("[ken] :    ");
        QTest::newRow("nothing escaped") << "ken"
                                         << "] : [x] : y" << QByteArray("[ken] : ] : [x] : y");
        // Name and text both travel as Shift_JIS, so the expected bytes go through sjis() instead
        // of being written as a literal.
        QTest::newRow("Japanese") << "けん"
                                  << "こんにちは" << sjis(QStringLiteral("[けん] : こんにちは"));
    }
    void aParticipantsLineGoesToTheHostOnce() {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        OnFakeHost p(name);
        // The "a" entries fill the roster in order, here the host and then the participant under
        // its own name.
        QVERIFY(p.join({"v1", "ahost", "a" + sjis(name), "y"}));
        p.me.takeLog();
        p.me.say(typed);
        QVERIFY(p.me.view.inputText().isEmpty());
        // The whole list is compared, so a second copy or any other message ahead of the line
        // would fail too.
        QCOMPARE(p.host->takeThrough(sent), QByteArrayList{sent});
        // Not in the own log until the host sends it back.
        QVERIFY(p.me.takeLog().isEmpty());
        // The zero byte ends a message on the wire; takeThrough() hands messages over without it,
        // so it is added back here.
        QVERIFY(p.deliver(sent + '\0'));
        QCOMPARE(p.me.takeLog(), QStringList{cp932::toUnicode(sent)});
    }

    void aParticipantsEmptyLineSendsNothing() {
        OnFakeHost p;
        QVERIFY(p.join({"v1", "ahost", "aken", "y"}));
        p.me.say(QString());
        // Silence cannot be waited for, so a second line serves as a marker: anything sent for the
        // empty one would stand before it in the list.
        p.me.say(QStringLiteral("next"));
        QCOMPARE(p.host->takeThrough("[ken] : next"), QByteArrayList{"[ken] : next"});
    }

    void aLineTravelsAroundTheChat() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        QVERIFY(amy && bob);
        amy->takeLog();
        amy->say(QStringLiteral("hi"));
        QVERIFY(amy->takeLog().isEmpty());
        for (ChatHarness* copy : {&room.host, amy, bob})
            QVERIFY(copy->waitForLog(QStringLiteral("[amy] : hi")));
        // Once in every log: a later line is the next one everywhere.
        bob->say(QStringLiteral("later"));
        for (ChatHarness* copy : {&room.host, amy, bob}) {
            QVERIFY(copy->waitForLog(QStringLiteral("[bob] : later")));
            QCOMPARE(copy->log().count(sjis(QStringLiteral("[amy] : hi"))), 1);
        }
    }

    void theHostsLineShowsAtOnceAndGoesToEveryConnection() {
        HostFixture f(QStringLiteral("host"));
        RawPeer* amy = f.join(QStringLiteral("amy"));
        // This peer is connected but has not joined, so it shows that the line goes out by
        // connection and not by roster entry.
        RawPeer* notJoined = f.connect();
        QVERIFY(amy && notJoined);
        f.host.takeLog();
        f.host.say(QStringLiteral("hello"));
        QCOMPARE(f.host.takeLog(), QStringList{"[host] : hello"});
        QVERIFY(f.host.view.inputText().isEmpty());
        for (RawPeer* peer : {amy, notJoined})
            QCOMPARE(peer->takeThrough("[host] : hello"), QByteArrayList{"[host] : hello"});
    }

    void theHostsLineWithNobodyThereIsStillShown() {
        ChatHarness host(QStringLiteral("host"));
        QVERIFY(host.host());
        host.takeLog();
        host.say(QStringLiteral("alone"));
        QCOMPARE(host.takeLog(), QStringList{"[host] : alone"});
        QVERIFY(host.view.inputText().isEmpty());
        host.chat.mmDisconnectClick();
    }

    void theHostsEmptyLineSendsNothing() {
        HostFixture f(QStringLiteral("host"));
        RawPeer* amy = f.join(QStringLiteral("amy"));
        QVERIFY(amy);
        f.host.takeLog();
        f.host.say(QString());
        QVERIFY(f.host.takeLog().isEmpty());
        // The marker again: amy's list may hold this line alone.
        f.host.say(QStringLiteral("next"));
        QCOMPARE(amy->takeThrough("[host] : next"), QByteArrayList{"[host] : next"});
    }
};

QTEST_GUILESS_MAIN(ConversationChatLineTest)
#include "conversation_chat_line_test.moc"
