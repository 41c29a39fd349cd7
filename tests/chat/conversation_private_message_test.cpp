// Sending a private message: the "m" message on the wire, the echo block in the sender's log,
// the incoming block at the receiver, and nothing at all without lines or a selection.
#include "platform/cp932.h"
#include "tests/support/chat_room.h"
#include "tests/support/host_fixture.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/temp_config.h"

#include <QTest>

namespace {

using Outcome = TChatWindow::SendOutcome;

// head + name + " ----", led by dashes to 47 bytes; then the lines and 43 dashes.
QStringList block(const QString& head, const QString& name, const QStringList& lines) {
    // Example: " send massage to " has 17 bytes, "ken" 3 and " ----" 5, together 25, so 22 dashes
    // lead the header.
    const QString header = head + name + " ----";
    // The size is taken in Shift_JIS bytes, not characters. A long name would make the difference
    // negative: 40 letters give 62 bytes, and the limit of 0 leaves that header without leading
    // dashes and uncut.
    const qsizetype dashes = std::max<qsizetype>(47 - sjis(header).size(), 0);
    return QStringList{QString(dashes, u'-') + header} + lines + QStringList{QString(43, u'-')};
}
QStringList echo(const QString& name, const QStringList& lines) {
    // The head is compared letter for letter with the program's log, and its blanks at both ends
    // count towards the 47 bytes.
    return block(" send massage to ", name, lines);
}
QStringList incoming(const QString& name, const QStringList& lines) {
    return block(" incoming massage from ", name, lines);
}

// A participant "ken", entry 1 of host, ken and the given third user, on a fake host.
struct SecondOfThree : OnFakeHost {
    bool start(const QString& third = QStringLiteral("bob")) {
        // The third user is announced with "j" after the "y", so ken stays entry 1 and the
        // newcomer becomes entry 2, the numbers that the data rows rely on.
        if (!join({"v1", "ahost", "aken", "y", "j" + sjis(third)}))
            return false;
        // Drops what joining wrote, so that a test can compare the whole log with one block.
        me.takeLog();
        return me.chat.myIndex() == 1;
    }
};

} // namespace

// A test selects a roster entry, calls sendPrivateMessage() and compares the returned outcome, the
// sender's log and the messages on the wire. The number after "m" is read differently by
// direction: a participant names the receiver's entry to the host, while the host's own message
// carries entry 0, its sender. Roster entries move up when somebody leaves, so the later tests
// check that a selection and a reply stay with the user and not with the number. Fixtures with a
// fake or raw peer check bytes; ChatRoom checks the whole way to the receiver's log.
class ConversationPrivateMessageTest : public TempConfigTest {
    Q_OBJECT

private slots:
    // What a participant's send returns, the echo it writes and the "m" message it sends; without
    // lines or a selection it writes and sends nothing.
    void aParticipantSendsAPrivateMessage_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QByteArrayList>("sent");
        // Every line, the last one included, ends in a newline: two lines give "hello\nbye\n"
        // after the "m2:".
        QTest::newRow("two lines to entry 2")
            << 2 << QStringList{"hello", "bye"} << Outcome::Sent << echo("bob", {"hello", "bye"})
            << QByteArrayList{"m2:hello\nbye\n"};
        QTest::newRow("to the host") << 0 << QStringList{"hi"} << Outcome::Sent << echo("host", {"hi"})
                                     << QByteArrayList{"m0:hi\n"};
        // One empty line is still a message, unlike an empty list: the echo has three log lines,
        // the middle one blank, and "m2:\n" is sent.
        QTest::newRow("one empty line")
            << 2 << QStringList{""} << Outcome::Sent << echo("bob", {""}) << QByteArrayList{"m2:\n"};
        // The text is not escaped; a receiver has to split at the first colon only.
        QTest::newRow("a colon in the text")
            << 2 << QStringList{"a:b"} << Outcome::Sent << echo("bob", {"a:b"}) << QByteArrayList{"m2:a:b\n"};
        // A participant's own entry gets no short cut: the message goes to the host like any
        // other, and the log holds just the echo at this point.
        QTest::newRow("to its own entry")
            << 1 << QStringList{"me"} << Outcome::Sent << echo("ken", {"me"}) << QByteArrayList{"m1:me\n"};
        QTest::newRow("no lines") << 2 << QStringList{} << Outcome::NoLines << QStringList{}
                                  << QByteArrayList{};
        QTest::newRow("no selection")
            << -1 << QStringList{"hi"} << Outcome::NoSelection << QStringList{} << QByteArrayList{};
        // With both missing the answer is NoLines, so the check for lines has to come before the
        // one for a selection.
        QTest::newRow("neither") << -1 << QStringList{} << Outcome::NoLines << QStringList{}
                                 << QByteArrayList{};
    }
    void aParticipantSendsAPrivateMessage() {
        QFETCH(int, selection);
        QFETCH(QStringList, lines);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, log);
        QFETCH(QByteArrayList, sent);
        SecondOfThree p;
        QVERIFY(p.start());
        // An index of -1 stands for no selection.
        p.me.select(selection);
        QCOMPARE(p.me.chat.sendPrivateMessage(sjisList(lines)), outcome);
        QCOMPARE(p.me.takeLog(), log);
        QCOMPARE(p.sent(), sent);
    }

    void theEchoHeaderIsPaddedToFortySevenBytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dashes");
        QTest::newRow("ken: a tail of 25 bytes") << "ken" << 22;
        // Two characters take 4 bytes: 17 + 4 + 5 = 26, which leaves 21 dashes. Counting
        // characters would give 23.
        QTest::newRow("double-byte characters count 2") << "けん" << 21;
        // The boundary: 17 + 25 + 5 is exactly 47, so no dash is left to add.
        QTest::newRow("a name of 25 bytes") << QString(25, u'n') << 0;
        QTest::newRow("a longer name") << QString(40, u'n') << 0;
    }
    void theEchoHeaderIsPaddedToFortySevenBytes() {
        QFETCH(QString, name);
        QFETCH(int, dashes);
        SecondOfThree p;
        QVERIFY(p.start(name));
        p.me.select(2);
        p.me.chat.sendPrivateMessage({"x"});
        const QStringList log = p.me.takeLog();
        // The log is header, text, closing line, hence entries 0 and 2. value() yields an empty
        // string for a missing entry, so a short log fails the comparison instead of reading past
        // the end.
        QCOMPARE(log.value(0), QString(dashes, u'-') + " send massage to " + name + " ----");
        QCOMPARE(log.value(2), QString(43, u'-'));
    }

    void theEchoNamesTheReceiverWithoutItsAwayMark() {
        SecondOfThree p;
        QVERIFY(p.start());
        p.host->send("w2");
        // The away mark has to be in the roster before the message is sent, so the test waits
        // until the "w2" has been handled.
        QVERIFY(p.me.caughtUp(*p.host));
        // Without this check the test would also pass if the mark had not been set at all.
        QCOMPARE(p.me.view.roster().at(2), QByteArray("bob (away)"));
        p.me.select(2);
        p.me.chat.sendPrivateMessage({"x"});
        QCOMPARE(p.me.takeLog(), echo("bob", {"x"}));
    }

    void theHostSendsOnTheReceiversConnectionOnly() {
        HostFixture f(QStringLiteral("host"));
        // The empty first element makes an array index equal to the roster entry, as entry 0 is
        // the host.
        RawPeer* peers[] = {nullptr, f.join(QStringLiteral("p1")), f.join(QStringLiteral("p2")),
                            f.join(QStringLiteral("p3"))};
        QVERIFY(peers[1] && peers[2] && peers[3]);
        f.host.takeLog();
        f.host.select(3);
        QCOMPARE(f.host.chat.sendPrivateMessage({"hi"}), Outcome::Sent);
        const auto outcome = f.settle(*peers[1]);
        QVERIFY(outcome);
        QCOMPARE(outcome->log, echo("p3", {"hi"}));
        // The host selected entry 3, yet the message says 0: on the way to a receiver the number
        // tells who sent it.
        QCOMPARE(outcome->at(peers[3]), QByteArrayList{"m0:hi\n"});
        QVERIFY(outcome->at(peers[1]).isEmpty());
        QVERIFY(outcome->at(peers[2]).isEmpty());
    }

    void theHostsOwnEntryGetsTheEchoAndNothingIsSent() {
        HostFixture f(QStringLiteral("host"));
        RawPeer* amy = f.join(QStringLiteral("amy"));
        QVERIFY(amy);
        f.host.takeLog();
        f.host.select(0);
        // The outcome is Sent although no message leaves, so the return value alone does not prove
        // any traffic.
        QCOMPARE(f.host.chat.sendPrivateMessage({"self"}), Outcome::Sent);
        const auto outcome = f.settle(*amy);
        QVERIFY(outcome);
        QCOMPARE(outcome->log, echo("host", {"self"}));
        QVERIFY(outcome->at(amy).isEmpty());
    }

    void theReceiverSeesTheIncomingBlock_data() {
        QTest::addColumn<int>("sender"); // 0 the host, 1 amy, 2 bob
        QTest::addColumn<int>("receiver");
        QTest::addColumn<QString>("senderName");
        QTest::newRow("participant to participant") << 1 << 2 << "amy";
        QTest::newRow("participant to the host") << 2 << 0 << "bob";
        QTest::newRow("host to participant") << 0 << 1 << "host";
        QTest::newRow("participant to itself, back through the host") << 1 << 1 << "amy";
    }
    void theReceiverSeesTheIncomingBlock() {
        QFETCH(int, sender);
        QFETCH(int, receiver);
        QFETCH(QString, senderName);
        ChatRoom room;
        ChatHarness* copies[] = {&room.host, room.join(QStringLiteral("amy")),
                                 room.join(QStringLiteral("bob"))};
        QVERIFY(copies[1] && copies[2]);
        for (ChatHarness* copy : copies)
            copy->takeLog();
        copies[sender]->select(receiver);
        copies[sender]->chat.sendPrivateMessage({"hello", "bye"});
        const QStringList expected = incoming(senderName, {"hello", "bye"});
        QVERIFY(copies[receiver]->waitForLog(expected.first()));
        // When sender and receiver are the same copy, its log starts with the echo: header, two
        // lines and closing dashes. Those 4 entries are skipped to reach the incoming block.
        QCOMPARE(copies[receiver]->takeLog().mid(sender == receiver ? 4 : 0), expected);
    }

    void theSelectionFollowsItsUserWhenAnEarlierOneLeaves() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        ChatHarness* carl = room.join(QStringLiteral("carl"));
        QVERIFY(amy && bob && carl);
        // Entries are host 0, amy 1, bob 2, carl 3; bob's departure moves carl to 2.
        amy->select(3);
        bob->chat.mmDisconnectClick();
        QVERIFY(amy->waitForLog(QStringLiteral("<bob> 任意切断")));
        QCOMPARE(amy->view.rosterSelection(), 2);
        amy->chat.sendPrivateMessage({"still you"});
        // The moved selection must also be the number sent, or the text would not reach carl.
        QVERIFY(carl->waitForLog(QStringLiteral("still you")));
    }

    // A reply finds its sender's entry wherever it moved; once the sender has gone, the log says
    // there is nobody to reply to.
    void aReplyFollowsItsSenderThroughDepartures() {
        ChatRoom room;
        ChatHarness* amy = room.join(QStringLiteral("amy"));
        ChatHarness* bob = room.join(QStringLiteral("bob"));
        ChatHarness* carl = room.join(QStringLiteral("carl"));
        QVERIFY(amy && bob && carl);
        // The id is taken while the entry is still at 3. It stays valid as a key when the index
        // changes, which an index kept by the caller would not.
        const EntryId sender = carl->chat.users().Select(3).id();
        QCOMPARE(carl->chat.replyIndex(sender, "carl"), 3);
        amy->chat.mmDisconnectClick();
        QVERIFY(carl->waitForLog(QStringLiteral("<amy> 任意切断")));
        QCOMPARE(carl->chat.replyIndex(sender, "carl"), 2);
        carl->takeLog();
        // After amy's departure bob is entry 1. His id has to be read now, because his entry goes
        // with him.
        const EntryId gone = carl->chat.users().Select(1).id();
        bob->chat.mmDisconnectClick();
        QVERIFY(carl->waitForLog(QStringLiteral("<bob> 任意切断")));
        // A result of -1 means that no entry has this id any more; the call itself writes the log
        // line checked next, using the name passed in.
        QCOMPARE(carl->chat.replyIndex(gone, "bob"), -1);
        QCOMPARE(carl->takeLog().last(),
                 QStringLiteral("<bob> はもうチャットにいないので、返事のウィンドウは開きません"));
    }

    void theRecipientForTheWindowsCaption() {
        SecondOfThree p;
        QVERIFY(p.start());
        QVERIFY(!p.me.chat.privateMessageRecipient());
        p.me.select(2);
        QCOMPARE(p.me.chat.privateMessageRecipient()->name, QByteArray("bob"));
        p.me.chat.mmDisconnectClick();
        // Disconnecting leaves no recipient, even though an entry was selected a moment before, so
        // callers must test the result each time.
        QVERIFY(!p.me.chat.privateMessageRecipient());
    }
};

QTEST_GUILESS_MAIN(ConversationPrivateMessageTest)
#include "conversation_private_message_test.moc"
