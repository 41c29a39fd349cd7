// The host's handling of each message from a participant, seen as the exact messages that raw
// participants receive and the lines that the host logs.
#include "platform/cp932.h"
#include "tests/support/host_fixture.h"
#include "tests/support/temp_config.h"

#include <QTest>

// Sends messages from raw peers to a live host and compares the exact replies, relays, log lines
// and roster. In a relayed message the index changes its meaning: "b2" names the target, while the
// target receives "b1", the index of the sender. A connection that never sent "j" receives chat
// lines but none of the roster messages. Messages keep their order on one connection but not
// across connections, which is why joinSequence settles the first peer before the newcomer speaks.
class HostMessagesTest : public TempConfigTest {
    Q_OBJECT

private slots:
    // The answer to "j" lists the roster in index order: "a" with the name, directly followed by
    // "w" with the index if that entry is away, and "y" as the end. The newcomer's own entry is in
    // it, as the last.
    void joinSequence_data() {
        QTest::addColumn<bool>("hostAway");
        QTest::addColumn<bool>("firstAway");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("everyone present")
            << false << false << QStringList{u"aホスト"_qs, u"aさくら"_qs, u"aもも"_qs, u"y"_qs};
        QTest::newRow("host away") << true << false
                                   << QStringList{u"aホスト"_qs, u"w0"_qs, u"aさくら"_qs, u"aもも"_qs,
                                                  u"y"_qs};
        QTest::newRow("first participant away")
            << false << true << QStringList{u"aホスト"_qs, u"aさくら"_qs, u"w1"_qs, u"aもも"_qs, u"y"_qs};
        QTest::newRow("both away") << true << true << QStringList{u"aホスト"_qs, u"w0"_qs,    u"aさくら"_qs,
                                                                  u"w1"_qs,      u"aもも"_qs, u"y"_qs};
    }
    void joinSequence() {
        QFETCH(bool, hostAway);
        QFETCH(bool, firstAway);
        QFETCH(QStringList, expected);
        HostFixture f;
        RawPeer* first = f.join(u"さくら"_qs);
        // This connection takes no roster index: although it connects before the newcomer, the
        // newcomer becomes entry 2, right after the first participant.
        RawPeer* unjoined = f.connect();
        RawPeer* newcomer = f.connect();
        QVERIFY(first && unjoined && newcomer);
        if (hostAway)
            f.host.chat.WMActivateApp(false);
        if (firstAway)
            first->send("w");
        // The "w" must be handled before the "j" that comes over another connection. Settling also
        // takes what the first peer has received so far, so that the comparison after the join
        // holds the "j" alone.
        QVERIFY(f.settle(*first));

        newcomer->send("j" + sjis(u"もも"_qs));
        QCOMPARE(newcomer->takeThrough("y"), sjisList(expected));
        const auto seen = f.settle(*first);
        QVERIFY(seen);
        QCOMPARE(seen->log, QStringList{u"<もも> が参加します"_qs});
        QCOMPARE(seen->at(first), QByteArrayList{"j" + sjis(u"もも"_qs)});
        QCOMPARE(seen->at(unjoined), QByteArrayList{}); // no roster entry, no roster messages
        QCOMPARE(seen->at(newcomer), QByteArrayList{});
        QCOMPARE(f.host.view.roster().last(), sjis(u"もも"_qs));
        QCOMPARE(f.host.chat.users().Select(2).Address(), QByteArray("127.0.0.1"));
    }

    // The answer to a newcomer is kept ready between joins: after every kind of change to the
    // roster (a departure in the middle and at the end, away marks set and cleared, the host's
    // own, a second entry of one connection) the next newcomer's sequence is the roster as it is.
    void theJoinSequenceFollowsEveryChangeOfTheRoster() {
        HostFixture f;
        const auto [a, b, c] = f.joinAll(u"あ"_qs, u"い"_qs, u"う"_qs);
        QVERIFY(a && b && c);
        RawPeer* const first = a; // a lambda cannot capture a structured binding in every compiler
        int newcomers = 0;
        const auto expectedSequence = [&] {
            QByteArrayList expected;
            const TUserList& users = f.host.chat.users();
            for (std::int32_t i = 0; i < users.Count(); ++i) {
                // Select(i) also makes entry i the current one, and users.Away() in the next line
                // reads that entry, so the two must keep this order.
                expected.append("a" + users.Select(i).Name());
                if (users.Away())
                    expected.append("w" + QByteArray::number(i));
            }
            return expected << "y";
        };
        // Each call leaves its newcomer connected, so the roster grows by one entry per call. The
        // expected list is built after the answer has arrived, because the newcomer itself is part
        // of the answer.
        const auto newcomerSeesTheRoster = [&] {
            RawPeer* newcomer = f.connect();
            if (!newcomer)
                return false;
            newcomer->send("jn" + QByteArray::number(++newcomers));
            const QByteArrayList sequence = newcomer->takeThrough("y");
            const QByteArrayList expected = expectedSequence();
            if (sequence != expected)
                qWarning() << "sequence" << sequence << "expected" << expected;
            return f.settle(*first).has_value() && sequence == expected;
        };
        QVERIFY(newcomerSeesTheRoster());
        QVERIFY(newcomerSeesTheRoster()); // the one before is in it now
        b->send("w");
        QVERIFY(newcomerSeesTheRoster());
        f.host.chat.WMActivateApp(false);
        QVERIFY(newcomerSeesTheRoster());
        b->send("c");
        f.host.chat.WMActivateApp(true);
        // c is entry 3 here and appears as "w3"; once b, entry 2, has left, the same mark must
        // appear as "w2". An answer kept from before the departure would name the wrong entry.
        c->send("w");
        QVERIFY(newcomerSeesTheRoster());
        b->close(); // the entries after it move down: "w" + index names c's new place
        // The log line shows that the host has noticed the departure; a newcomer that joined
        // earlier could still find b in the roster.
        QVERIFY(f.host.waitForLog(u"<い> 任意切断"_qs));
        QVERIFY(newcomerSeesTheRoster());
        a->send("ja2"); // a second entry of one connection, at the end
        QVERIFY(f.host.waitForLog(u"<a2> が参加します"_qs));
        QVERIFY(newcomerSeesTheRoster());
        // The host and three participants make 4, seven newcomers make 11, then b leaves and a2 is
        // added: 11 again.
        QCOMPARE(f.host.chat.users().Count(), 11);
    }

    void aChatLineGoesToEveryConnection_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("a line") << sjis(u"[もも] : こんにちは"_qs);
        QTest::newRow("the bracket alone") << QByteArray("[");
        // The host passes the line on as it is, although the name in brackets is not the sender's.
        // The \x01 escape ends at the colon, which is no hex digit; a letter from a to f in that
        // place would be read as part of the escape.
        QTest::newRow("colons and a control byte") << QByteArray("[x] : a:b\x01:c");
    }
    void aChatLineGoesToEveryConnection() {
        QFETCH(QByteArray, line);
        HostFixture f;
        const auto [p1, p2, p3] = f.joinAll(u"さくら"_qs, u"もも"_qs, u"なな"_qs);
        RawPeer* unjoined = f.connect();
        QVERIFY(p1 && p2 && p3 && unjoined);
        const auto seen = f.settle(*p2, line);
        QVERIFY(seen);
        QCOMPARE(seen->log, QStringList{cp932::toUnicode(line)});
        for (RawPeer* p : {p1, p2, p3, unjoined}) // the sender's own line comes back to it too
            QCOMPARE(seen->at(p), QByteArrayList{line});
    }

    // The last column is what the other participant receives. The host names the sender by its own
    // index 1 and drops whatever follows the letter, so "w7" is passed on as "w1". A second "w" is
    // no toggle: the mark stays and "w1" goes out again.
    void awayAndBack_data() {
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("away");
        QTest::addColumn<QByteArrayList>("others");
        QTest::newRow("away") << QByteArrayList{"w"} << u"さくら (away)"_qs << 1 << QByteArrayList{"w1"};
        QTest::newRow("away with an argument")
            << QByteArrayList{"w7"} << u"さくら (away)"_qs << 1 << QByteArrayList{"w1"};
        QTest::newRow("away, then back")
            << QByteArrayList{"w", "c"} << u"さくら"_qs << 0 << QByteArrayList{"w1", "c1"};
        QTest::newRow("back with an argument")
            << QByteArrayList{"w", "cxyz"} << u"さくら"_qs << 0 << QByteArrayList{"w1", "c1"};
        QTest::newRow("away twice") << QByteArrayList{"w", "w"} << u"さくら (away)"_qs << 1
                                    << QByteArrayList{"w1", "w1"};
    }
    void awayAndBack() {
        QFETCH(QByteArrayList, sent);
        QFETCH(QString, item);
        QFETCH(int, away);
        QFETCH(QByteArrayList, others);
        HostFixture f;
        const auto [sender, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        RawPeer* unjoined = f.connect();
        QVERIFY(sender && other && unjoined);
        for (const QByteArray& message : sent)
            sender->send(message);
        const auto seen = f.settle(*sender);
        QVERIFY(seen);
        QCOMPARE(f.host.view.roster().at(1), sjis(item));
        QCOMPARE(f.host.chat.users().Select(1).Away(), away);
        QCOMPARE(seen->at(other), others);
        QCOMPARE(seen->at(sender), QByteArrayList{});
        QCOMPARE(seen->at(unjoined), QByteArrayList{});
        QVERIFY(seen->log.isEmpty());
    }

    // A beep to index 0 is for the host, which logs the sender's name and plays the sound. One to
    // another participant is only passed on, with the target's 2 replaced by the sender's 1.
    void beep_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QByteArrayList>("sounds");
        QTest::addColumn<QByteArrayList>("target");
        QTest::newRow("to the host") << QByteArray("b0") << QStringList{u"send beep from さくら"_qs}
                                     << QByteArrayList{"sound ChatBeep.wav"} << QByteArrayList{};
        QTest::newRow("to another participant")
            << QByteArray("b2") << QStringList{} << QByteArrayList{} << QByteArrayList{"b1"};
    }
    void beep() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, log);
        QFETCH(QByteArrayList, sounds);
        QFETCH(QByteArrayList, target);
        HostFixture f;
        const auto [sender, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(sender && other);
        const auto seen = f.settle(*sender, message);
        QVERIFY(seen);
        QCOMPARE(seen->log, log);
        QCOMPARE(f.host.traced("sound"), sounds);
        QCOMPARE(seen->at(other), target);
        QCOMPARE(seen->at(sender), QByteArrayList{});
    }

    // The answer is "i" and the address, without the index that was asked for. The host's entry
    // has no address, so "i0" is answered by the bare letter.
    void addressRequest_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("the host's, which it has none of") << QByteArray("i0") << QByteArray("i");
        QTest::newRow("another participant's") << QByteArray("i2") << QByteArray("i127.0.0.1");
        QTest::newRow("the asker's own") << QByteArray("i1") << QByteArray("i127.0.0.1");
    }
    void addressRequest() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, answer);
        HostFixture f;
        const auto [asker, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(asker && other);
        const auto seen = f.settle(*asker, message);
        QVERIFY(seen);
        QCOMPARE(seen->at(asker), QByteArrayList{answer});
        QCOMPARE(seen->at(other), QByteArrayList{});
    }

    void privateMessageToTheHost_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("shown");
        const QString footer(43, u'-');
        // The leading dashes number 19 minus the bytes of the name, but not below 0: 15 for
        // "user", 13 for the 6 bytes of さくら, 1 for 18 bytes, 0 from 19 on. The header is thus 47
        // bytes wide until the name passes 19 bytes; the footer stays at 43.
        const auto block = [&](int dashes, const QString& name, const QStringList& lines) {
            return QStringList{QString(dashes, u'-') + u" incoming massage from "_qs + name + u" ----"_qs} +
                   lines + QStringList{footer};
        };
        QTest::newRow("two lines") << u"user"_qs << QByteArray("abc\nde\n")
                                   << block(15, u"user"_qs, {u"abc"_qs, u"de"_qs});
        // A line counts once its line feed has come, so "de" is dropped. Without a line feed the
        // block is header and footer alone.
        QTest::newRow("text after the last line feed is not shown")
            << u"user"_qs << QByteArray("abc\nde") << block(15, u"user"_qs, {u"abc"_qs});
        QTest::newRow("no line feed at all") << u"user"_qs << QByteArray("abc") << block(15, u"user"_qs, {});
        QTest::newRow("empty lines") << u"user"_qs << QByteArray("\n\n")
                                     << block(15, u"user"_qs, {QString(), QString()});
        // The message is "m0:a:b:" and a line feed; only the first colon separates the index from
        // the text.
        QTest::newRow("colons in the text")
            << u"user"_qs << QByteArray("a:b:\n") << block(15, u"user"_qs, {u"a:b:"_qs});
        QTest::newRow("double-byte name counts its bytes")
            << u"さくら"_qs << QByteArray("x\n") << block(13, u"さくら"_qs, {u"x"_qs});
        QTest::newRow("18-byte name")
            << u"abcdefghijklmnopqr"_qs << QByteArray("x\n") << block(1, u"abcdefghijklmnopqr"_qs, {u"x"_qs});
        QTest::newRow("19-byte name") << u"abcdefghijklmnopqrs"_qs << QByteArray("x\n")
                                      << block(0, u"abcdefghijklmnopqrs"_qs, {u"x"_qs});
        QTest::newRow("30-byte name") << u"abcdefghijklmnopqrstuvwxyz0123"_qs << QByteArray("x\n")
                                      << block(0, u"abcdefghijklmnopqrstuvwxyz0123"_qs, {u"x"_qs});
    }
    void privateMessageToTheHost() {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, shown);
        HostFixture f;
        const auto [sender, other] = f.joinAll(name, u"もも"_qs);
        QVERIFY(sender && other);
        const auto seen = f.settle(*sender, "m0:" + text);
        QVERIFY(seen);
        QCOMPARE(seen->log, shown);
        QCOMPARE(seen->at(sender), QByteArrayList{});
        QCOMPARE(seen->at(other), QByteArrayList{});
    }

    // Only the index changes on the way, from the recipient's to the sender's. The text goes out
    // byte for byte, so a last piece without a line feed, which the host would not show for
    // itself, is still forwarded.
    void privateMessageToAnotherIsForwarded_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("forwarded");
        QTest::newRow("two lines") << QByteArray("m2:abc\nde\n") << QByteArray("m1:abc\nde\n");
        QTest::newRow("colons in the text") << QByteArray("m2:a:b\n") << QByteArray("m1:a:b\n");
        QTest::newRow("no line feed") << QByteArray("m2:abc") << QByteArray("m1:abc");
        QTest::newRow("empty text") << QByteArray("m2:") << QByteArray("m1:");
    }
    void privateMessageToAnotherIsForwarded() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, forwarded);
        HostFixture f;
        const auto [sender, recipient, third] = f.joinAll(u"さくら"_qs, u"もも"_qs, u"なな"_qs);
        QVERIFY(sender && recipient && third);
        const auto seen = f.settle(*sender, message);
        QVERIFY(seen);
        QCOMPARE(seen->at(recipient), QByteArrayList{forwarded});
        QCOMPARE(seen->at(sender), QByteArrayList{});
        QCOMPARE(seen->at(third), QByteArrayList{});
        QVERIFY(seen->log.isEmpty());
    }

    void aSecondJoinOnTheSameConnectionAddsASecondEntry() {
        HostFixture f;
        const auto [twice, other] = f.joinAll(u"さくら"_qs, u"もも"_qs);
        QVERIFY(twice && other);
        const auto seen = f.settle(*twice, "j" + sjis(u"にせ"_qs));
        QVERIFY(seen);
        // The connection gets the full sequence again but not the "j" about its own new entry,
        // although it has been a participant since its first join. The other peer gets only that
        // "j".
        QCOMPARE(seen->at(twice),
                 sjisList({u"aホスト"_qs, u"aさくら"_qs, u"aもも"_qs, u"aにせ"_qs, u"y"_qs}));
        QCOMPARE(seen->at(other), QByteArrayList{"j" + sjis(u"にせ"_qs)});
        QCOMPARE(seen->log, QStringList{u"<にせ> が参加します"_qs});
        QCOMPARE(f.host.view.roster(), sjisList({u"ホスト"_qs, u"さくら"_qs, u"もも"_qs, u"にせ"_qs}));
        // Entries 1 and 3 share one connection, so a socket does not identify a single entry.
        QCOMPARE(f.host.chat.users().Select(3).Socket(), f.host.chat.users().Select(1).Socket());
    }
};

QTEST_GUILESS_MAIN(HostMessagesTest)
#include "host_messages_test.moc"
