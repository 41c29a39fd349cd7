// What the host does with bytes that no well-behaved participant sends: bad and outside indexes,
// messages cut anywhere or run together, a message without end, a peer that stops reading, and
// roster messages from a connection that has no roster entry. The host keeps hosting throughout
// and never shows an error report.
#include "chat/texts.h"
#include "platform/cp932.h"
#include "tests/support/host_fixture.h"
#include "tests/support/quiet_host_test.h"
#include "tests/support/wait_for.h"

#include <QTest>

// Sends hand-made bytes to a live host through raw peers and checks its log, its roster and what
// the other peers receive. Qt Test runs a _data slot first and then the slot it is named after
// once per row, here with a fresh HostFixture. Peers come from joinAll, join or connect; sendRaw
// adds no end mark, while settle gathers the log and the messages to compare. The host is roster
// entry 0 and participants follow from 1 in the order they join, and the expected messages rest on
// that order.
class HostBadInputTest : public QuietHostTest {
    Q_OBJECT

private slots:
    // The second column is text that the host's log line must contain; it is empty where the
    // message offers no index, as in "b", "m:abc" or "mabc" without its colon.
    void aBadIndexEndsOnlyItsOwnMessage_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("index");
        QTest::newRow("beep to letters") << QByteArray("bx") << u"x"_qs;
        QTest::newRow("beep to nothing") << QByteArray("b") << QString();
        QTest::newRow("beep with trailing junk") << QByteArray("b1x") << u"1x"_qs;
        // 99999999999 is all digits but larger than 2147483647, so it counts as a bad index and is
        // logged, while b2147483647 in the next test is read as a number and ignored.
        QTest::newRow("beep past 32 bits") << QByteArray("b99999999999") << u"99999999999"_qs;
        QTest::newRow("address of letters") << QByteArray("iz") << u"z"_qs;
        QTest::newRow("private message without a colon") << QByteArray("mabc\n") << QString();
        QTest::newRow("private message with an empty index") << QByteArray("m:abc\n") << QString();
        QTest::newRow("private message to letters") << QByteArray("mq:abc\n") << u"q"_qs;
    }
    void aBadIndexEndsOnlyItsOwnMessage() {
        QFETCH(QByteArray, message);
        QFETCH(QString, index);
        HostFixture f;
        const auto [sender, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(sender && other);
        const QByteArray caption = f.host.view.caption();
        const QByteArray line = sjis(u"[さくら] : あとの行"_qs);
        // The good chat line follows the bad message in the same write. It must still be handled:
        // an error that dropped the rest of the read would lose it.
        sender->sendRaw(message + '\0' + line + '\0'); // one segment
        auto seen = f.settle(*sender);
        QVERIFY(seen);
        QCOMPARE(seen->log.size(), 2);
        QVERIFY(seen->log.at(0).startsWith(cp932::toUnicode(texts::BadIndexHead)));
        QVERIFY(seen->log.at(0).contains(index));
        QCOMPARE(seen->log.at(1), cp932::toUnicode(line));
        QCOMPARE(seen->at(sender), QByteArrayList{line});
        QCOMPARE(seen->at(other), QByteArrayList{line});
        QCOMPARE(f.host.chat.inRead(), 0);
        // The next read starts as usual: no re-entry warning in the caption.
        QVERIFY(f.settle(*other));
        QCOMPARE(f.host.view.caption(), caption);
        QVERIFY(f.host.chat.isHosting());
    }

    void anIndexOutsideTheRosterIsIgnored_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("beep past the last") << QByteArray("b3");
        QTest::newRow("beep below zero") << QByteArray("b-1");
        QTest::newRow("beep far out") << QByteArray("b2147483647");
        QTest::newRow("address past the last") << QByteArray("i3");
        QTest::newRow("address below zero") << QByteArray("i-1");
        QTest::newRow("private message past the last") << QByteArray("m3:x\n");
        QTest::newRow("private message below zero") << QByteArray("m-1:x\n");
    }
    // The roster is host 0, sender 1 and other 2, so 3 is the first index past the end and -1 the
    // first below it. Unlike a bad index, such a message leaves no log line, and neither peer
    // receives anything.
    void anIndexOutsideTheRosterIsIgnored() {
        QFETCH(QByteArray, message);
        HostFixture f;
        const auto [sender, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(sender && other);
        const auto seen = f.settle(*sender, message);
        QVERIFY(seen);
        QCOMPARE(seen->log, QStringList{});
        QCOMPARE(seen->at(sender), QByteArrayList{});
        QCOMPARE(seen->at(other), QByteArrayList{});
        QCOMPARE(f.host.traced("sound"), QByteArrayList{});
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"さくら"_qs, u"もも"_qs}));
    }

    void messagesCutAnywhereOrRunTogether_data() {
        QTest::addColumn<QByteArrayList>("segments");
        QTest::addColumn<QByteArrayList>("lines");   // logged by the host
        QTest::addColumn<QByteArrayList>("relayed"); // received by the other participant
        const QByteArray whole = sjis(u"[さくら] : ばらばら"_qs);
        QByteArrayList bytes;
        // Nineteen bytes of text and the closing NUL give 20 segments, so double-byte characters
        // are split too.
        for (char byte : whole + '\0')
            bytes.append(QByteArray(1, byte));
        QTest::newRow("byte by byte") << bytes << QByteArrayList{whole} << QByteArrayList{whole};
        QTest::newRow("the NUL alone") << QByteArrayList{"[a] : 1", QByteArray(1, '\0')}
                                       << QByteArrayList{"[a] : 1"} << QByteArrayList{"[a] : 1"};
        // The explicit length keeps the NUL inside the array, since a constructor given only a
        // pointer would stop there. 14 is 7 bytes of text, the NUL and the 6 bytes "[a] : " of the
        // second message.
        QTest::newRow("cut inside the second message")
            << QByteArrayList{QByteArray("[a] : 1\0[a] : ", 14), QByteArray("2\0", 2)}
            << QByteArrayList{"[a] : 1", "[a] : 2"} << QByteArrayList{"[a] : 1", "[a] : 2"};
        const QByteArray doubleByte = sjis(u"[a] : あ"_qs);
        QTest::newRow("cut inside a double-byte character")
            << QByteArrayList{doubleByte.chopped(1), doubleByte.right(1) + '\0'} << QByteArrayList{doubleByte}
            << QByteArrayList{doubleByte};
        QTest::newRow("several in one segment")
            << QByteArrayList{QByteArray("[a] : 1\0[a] : 2\0[a] : 3\0", 24)}
            << QByteArrayList{"[a] : 1", "[a] : 2", "[a] : 3"}
            << QByteArrayList{"[a] : 1", "[a] : 2", "[a] : 3"};
        // The literal spells out 19 bytes; length 20 also takes in the NUL that ends it, which
        // adds one more empty message. Empty messages are neither logged nor relayed.
        QTest::newRow("empty messages between")
            << QByteArrayList{QByteArray("\0[a] : 1\0\0\0[a] : 2\0", 20)}
            << QByteArrayList{"[a] : 1", "[a] : 2"} << QByteArrayList{"[a] : 1", "[a] : 2"};
        // The sender is entry 1, so "w" reaches the other peer as "w1" and "b2" as "b1". Handling
        // the lone "b" too early would log a bad index instead.
        QTest::newRow("away, a beep cut in two, a line")
            << QByteArrayList{QByteArray("w\0b", 3), QByteArray("2\0[a] : 1\0", 10)}
            << QByteArrayList{"[a] : 1"} << QByteArrayList{"w1", "b1", "[a] : 1"};
    }
    void messagesCutAnywhereOrRunTogether() {
        QFETCH(QByteArrayList, segments);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArrayList, relayed);
        HostFixture f;
        const auto [sender, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(sender && other);
        Connection& wire = *f.host.chat.chatServer().connection(0);
        QByteArray sent;
        // TCP may merge writes, so the loop waits until the host holds the unfinished tail before
        // it sends the next segment. Without the wait the cuts might never reach the host as
        // separate reads.
        for (qsizetype i = 0; i < segments.size(); ++i) {
            sender->sendRaw(segments.at(i));
            sent += segments.at(i);
            // Each segment but the last ends inside a message: the host holds that much.
            if (i + 1 < segments.size())
                QVERIFY(waitUntil([&] {
                    // The tail starts after the last NUL sent so far: for "[a] : 1", NUL, "[a] : "
                    // it is "[a] : ". With no NUL yet, lastIndexOf gives -1 and mid(0) takes
                    // everything.
                    return wire.unreadBytes().toByteArray() == sent.mid(sent.lastIndexOf('\0') + 1);
                }));
        }
        const auto seen = f.settle(*sender);
        QVERIFY(seen);
        QCOMPARE(sjisList(seen->log), lines);
        QCOMPARE(seen->at(other), relayed);
    }

    void aMessageOfTheLimitIsStillTaken() {
        HostFixture f;
        const auto [sender, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(sender && other);
        const QByteArray line = "[" + QByteArray(65535, 'x');
        sender->sendRaw(line);
        // With the bracket the line is 65536 bytes long. The NUL goes out only after the host
        // holds that many unread bytes, so reaching the limit without an end must not close the
        // connection.
        QVERIFY(waitUntil(
            [&] { return f.host.chat.chatServer().connection(0)->unreadBytes().size() == line.size(); }));
        sender->sendRaw(QByteArray(1, '\0'));
        QCOMPARE(other->takeThrough(line).size(), 1);
        QCOMPARE(f.host.chat.users().Count(), 3);
    }

    void aMessagePastTheLimitClosesThatConnectionOnly_data() {
        QTest::addColumn<int>("size");
        QTest::newRow("one byte past") << 65537;
        QTest::newRow("70,000 bytes") << 70000;
    }
    void aMessagePastTheLimitClosesThatConnectionOnly() {
        QFETCH(int, size);
        HostFixture f;
        const auto [endless, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(endless && other);
        // The bracket counts toward the size, and no NUL follows: the amount held must be enough
        // to make the host close the connection.
        endless->sendRaw("[" + QByteArray(size - 1, 'x'));
        QVERIFY(endless->waitForClose());
        // The endless peer is gone, so the host is settled through the remaining one. That peer
        // receives "d1", the index of the entry that left, and itself moves from 2 to 1.
        const auto seen = f.settle(*other);
        QVERIFY(seen);
        QCOMPARE(seen->log, (QStringList{u"Client Receive Error."_qs, u"<さくら> 任意切断"_qs}));
        QCOMPARE(seen->at(other), QByteArrayList{"d1"});
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"もも"_qs}));
        QVERIFY(f.host.chat.isHosting());
    }

    void aPeerThatStopsReadingIsCutOffWhileTheOthersGoOn() {
        HostFixture f;
        const auto [stuck, talker, listener] = f.joinAll(u"さくら"_qs, u"もも"_qs, u"なな"_qs);
        QVERIFY(stuck && talker && listener);
        stuck->stopReading();
        const QByteArray cut = "Client Send Error.";
        // Chat lines go to every connection: what the stuck peer does not read piles up.
        int lines = 0;
        // Each line carries its own number, so takeThrough waits for this very line and shows that
        // the host still serves the talker. A line stays near 60,000 bytes, below the 65536 limit,
        // and the bound of 1000 ends the loop if the send error never comes.
        while (!f.host.log().contains(cut) && lines < 1000) {
            const QByteArray line = "[" + QByteArray::number(++lines) + "] " + QByteArray(60000, 'x');
            talker->send(line);
            QVERIFY(!talker->takeThrough(line).isEmpty());
        }
        QVERIFY(f.host.log().contains(cut));
        QVERIFY(f.host.waitForLog(u"<さくら> 任意切断"_qs));
        QCOMPARE(f.host.log().count(cut), 1);
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"もも"_qs, u"なな"_qs}));

        const QByteArray after = "[" + sjis(u"もも"_qs) + "] : after";
        talker->send(after);
        const QByteArrayList heard = listener->takeThrough(after);
        QCOMPARE(heard.size(), lines + 2); // every line, the departure, and the line after it
        QCOMPARE(heard.count("d1"), 1);
        // The talker may have taken "d1" along with its last numbered line or may get it now, so
        // only the end of the list is compared.
        QVERIFY(talker->takeThrough(after).endsWith(after));
        QVERIFY(f.host.chat.isHosting());
    }

    void rosterMessagesFromAConnectionWithoutEntry_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QByteArrayList>("atParticipant");
        QTest::newRow("back") << QByteArray("c") << QStringList{} << QByteArrayList{};
        QTest::newRow("away") << QByteArray("w") << QStringList{} << QByteArrayList{};
        QTest::newRow("private message to the host")
            << QByteArray("m0:x\n") << QStringList{} << QByteArrayList{};
        QTest::newRow("private message to a participant")
            << QByteArray("m1:x\n") << QStringList{} << QByteArrayList{};
        QTest::newRow("address") << QByteArray("i1") << QStringList{} << QByteArrayList{};
        // A beep goes on with sender index 0, the host's own.
        QTest::newRow("beep to the host")
            << QByteArray("b0") << QStringList{u"send beep from ホスト"_qs} << QByteArrayList{};
        QTest::newRow("beep to a participant") << QByteArray("b1") << QStringList{} << QByteArrayList{"b0"};
    }
    void rosterMessagesFromAConnectionWithoutEntry() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, log);
        QFETCH(QByteArrayList, atParticipant);
        HostFixture f;
        RawPeer* participant = f.join(u"さくら"_qs);
        RawPeer* unjoined = f.connect();
        QVERIFY(participant && unjoined);
        const auto seen = f.settle(*unjoined, message);
        QVERIFY(seen);
        QCOMPARE(seen->log, log);
        QCOMPARE(seen->at(participant), atParticipant);
        QCOMPARE(seen->at(unjoined), QByteArrayList{});
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"さくら"_qs}));
        // A beep from this connection goes out as index 0. "w" must not do likewise and mark the
        // host away, so the two marks must still add up to 0.
        QCOMPARE(f.host.chat.users().Select(0).Away() + f.host.chat.users().Select(1).Away(), 0);
    }
};

QTEST_GUILESS_MAIN(HostBadInputTest)
#include "host_bad_input_test.moc"
