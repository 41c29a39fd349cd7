// A participant's handling of what the host sends, fed as exact bytes by a fake host: the join
// sequence, the roster messages, beeps, private messages, addresses, and bad input.
#include "platform/cp932.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTest>

namespace {

// " incoming massage from " + name + " ----", led by dashes to 47 bytes, the lines, 43 dashes.
QStringList incomingBlock(const QString& name, const QStringList& lines) {
    // The fixed text takes 28 bytes, 23 before the name and 5 after it.
    const QString header = " incoming massage from " + name + " ----";
    // Counts bytes in the chat's encoding, not characters. For "host" the header has 32 bytes, so
    // 15 dashes lead it; a header over 47 bytes gets none and is not cut.
    const qsizetype dashes = std::max<qsizetype>(47 - sjis(header).size(), 0);
    // With no lines the block is just its header and the closing dashes.
    return QStringList{QString(dashes, u'-') + header} + lines + QStringList{QString(43, u'-')};
}

// Begins the log line for an index that is not a number ("receive error: not a number"). The tests
// append the offending text in single quotes.
const QString Bad = QStringLiteral("受信エラー: 番号ではありません: ");

// A participant "ken" joined to a fake host, as entry 2 of host, amy, ken and eve.
struct Joined : OnFakeHost {
    // Own entry is the last one before "y", so ken is entry 2. Eve comes after it as an arrival
    // and becomes entry 3. A false return is left to the caller's QVERIFY, since a failed check in
    // here could not stop the test method.
    bool start() {
        if (!join({"v1", "ahost", "aamy", "aken", "y", "jeve"}))
            return false;
        // Drops the lines logged so far, eve's arrival among them, so that a test sees just what
        // its own messages log.
        me.takeLog();
        return me.chat.myIndex() == 2 && me.view.roster().size() == 4;
    }
};

// The roster that start() leaves behind, and the expected one wherever a message must change
// nothing.
const QByteArrayList FourUsers{"host", "amy", "ken", "eve"};

} // namespace

class ClientDispatchTest : public TempConfigTest {
    Q_OBJECT

private slots:
    // In the join sequence each "a" adds an entry, and "w" with that entry's index marks it as
    // away. The last "a" before "y" is the participant itself, which gives the expected index.
    void theJoinSequenceBuildsTheRoster_data() {
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArrayList>("roster");
        QTest::addColumn<int>("myIndex");
        QTest::newRow("host, one participant, own name last")
            << QByteArrayList{onTheWire({"v1", "ahost", "aamy", "aken", "y"})}
            << QByteArrayList{"host", "amy", "ken"} << 2;
        QTest::newRow("alone with the host")
            << QByteArrayList{onTheWire({"v1", "ahost", "aken", "y"})} << QByteArrayList{"host", "ken"} << 1;
        QTest::newRow("the host is away")
            << QByteArrayList{onTheWire({"v1", "ahost", "w0", "aamy", "aken", "y"})}
            << QByteArrayList{"host (away)", "amy", "ken"} << 2;
        // Each mark follows its own entry directly: w0 after the host, w1 after amy. Marks do not
        // move the indexes, so ken stays entry 2.
        QTest::newRow("two away") << QByteArrayList{onTheWire(
                                         {"v1", "ahost", "w0", "aamy", "w1", "aken", "y"})}
                                  << QByteArrayList{"host (away)", "amy (away)", "ken"} << 2;
        QTest::newRow("one message per write")
            << QByteArrayList{onTheWire({"v1"}), onTheWire({"ahost"}), onTheWire({"aamy"}),
                              onTheWire({"aken"}), onTheWire({"y"})}
            << QByteArrayList{"host", "amy", "ken"} << 2;
        // The lengths are given because the texts contain NULs, at which a plain C string would
        // end. Put together the four writes are v1, ahost, aamy, aken and y, so both names and
        // terminators fall on either side of a cut.
        QTest::newRow("writes cut inside messages")
            << QByteArrayList{QByteArray("v1\0ah", 5), QByteArray("ost\0aam", 7), QByteArray("y\0ak", 4),
                              QByteArray("en\0y\0", 5)}
            << QByteArrayList{"host", "amy", "ken"} << 2;
    }
    void theJoinSequenceBuildsTheRoster() {
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArrayList, roster);
        QFETCH(int, myIndex);
        OnFakeHost p;
        QVERIFY(p.connect());
        // Clears what connecting logged, or the check for an empty log below would see it.
        p.me.takeLog();
        for (const QByteArray& bytes : writes)
            p.host->sendRaw(bytes);
        QVERIFY(p.me.caughtUp(*p.host));
        QCOMPARE(p.me.view.roster(), roster);
        QCOMPARE(p.me.chat.myIndex(), myIndex);
        // The chat keeps its own list of users beside the roster of the view, and the two must
        // have the same length and order.
        QCOMPARE(p.me.chat.users().Count(), roster.size());
        for (int i = 0; i < roster.size(); ++i) {
            // The view writes "host (away)" where the chat's list holds "host". Cutting at the
            // blank leaves the name, and the count from Away() stays 0 even in the rows with away
            // marks.
            QCOMPARE(p.me.chat.users().Select(i).Name(), roster.at(i).split(' ').first()); // names only
            QCOMPARE(p.me.chat.users().Away(), 0);
        }
        QVERIFY(p.me.takeLog().isEmpty()); // a join sequence logs nothing
        // The same caption holds for the rows where the host is away: the mark does not get into
        // the title.
        QCOMPARE(p.me.view.caption(), sjis(QStringLiteral("みるりん  [ken]  host(127.0.0.1)でチャット中")));
    }

    void theVersionIsKept() {
        OnFakeHost p;
        QVERIFY(p.connect());
        p.host->send("v1");
        // The letter is taken off and the rest kept as text. send() does not wait for the
        // participant, hence the polling.
        QVERIFY(waitUntil([&] { return p.me.chat.serverVersion() == QByteArray("1"); }));
    }

    // The messages of a row are delivered together and handled in order, each one against the
    // roster that the one before it left.
    void rosterMessagesAfterTheJoin_data() {
        QTest::addColumn<QByteArrayList>("received");
        QTest::addColumn<QByteArrayList>("roster");
        QTest::addColumn<int>("myIndex");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("away") << QByteArrayList{"w0"} << QByteArrayList{"host (away)", "amy", "ken", "eve"}
                              << 2 << QStringList{};
        QTest::newRow("away and back") << QByteArrayList{"w3", "c3"} << FourUsers << 2 << QStringList{};
        QTest::newRow("back without away") << QByteArrayList{"c1"} << FourUsers << 2 << QStringList{};
        // The index of the participant itself is treated like another entry here; with "d" the
        // same index means a refusal instead.
        QTest::newRow("own entry away")
            << QByteArrayList{"w2"} << QByteArrayList{"host", "amy", "ken (away)", "eve"} << 2
            << QStringList{};
        // Removing entry 1 moves ken from 2 to 1, so the own index has to follow. A departure
        // behind it, as in the next row, leaves it at 2.
        QTest::newRow("one before leaves") << QByteArrayList{"d1"} << QByteArrayList{"host", "ken", "eve"}
                                           << 1 << QStringList{"<amy> 任意切断"};
        QTest::newRow("one after leaves") << QByteArrayList{"d3"} << QByteArrayList{"host", "amy", "ken"} << 2
                                          << QStringList{"<eve> 任意切断"};
        // After d1 the roster is host, ken, eve, so d2 means eve. Against the old roster it would
        // have been ken, the participant itself.
        QTest::newRow("two leave") << QByteArrayList{"d1", "d2"} << QByteArrayList{"host", "ken"} << 1
                                   << QStringList{"<amy> 任意切断", "<eve> 任意切断"};
        // The mark goes away together with amy. Ken moves into place 1 unmarked, and the second w1
        // then falls on ken.
        QTest::newRow("an away user leaves")
            << QByteArrayList{"w1", "d1", "w1"} << QByteArrayList{"host", "ken (away)", "eve"} << 1
            << QStringList{"<amy> 任意切断"};
        QTest::newRow("arrival") << QByteArrayList{"jbob"}
                                 << QByteArrayList{"host", "amy", "ken", "eve", "bob"} << 2
                                 << QStringList{"<bob> が参加します。"};
        // A newcomer goes to the end of the shortened roster: host, ken, eve, bob, so w3 marks
        // bob.
        QTest::newRow("arrival after a departure")
            << QByteArrayList{"d1", "jbob", "w3"} << QByteArrayList{"host", "ken", "eve", "bob (away)"} << 1
            << QStringList{"<amy> 任意切断", "<bob> が参加します。"};
        QTest::newRow("chat line") << QByteArrayList{"[amy] : hi"} << FourUsers << 2
                                   << QStringList{"[amy] : hi"};
        // The opening bracket is both the letter of the message and part of the line shown, so a
        // bracket alone is logged as it is.
        QTest::newRow("chat line with an empty argument")
            << QByteArrayList{"["} << FourUsers << 2 << QStringList{"["};
        QTest::newRow("chat line as the host sent it")
            << QByteArrayList{"[not a name] : a:b [c]"} << FourUsers << 2
            << QStringList{"[not a name] : a:b [c]"};
        QTest::newRow("empty message") << QByteArrayList{""} << FourUsers << 2 << QStringList{};
        // Letters are case-sensitive: "A" and "D1" are not "a" and "d1". A message counts by its
        // first byte, so "x[" is ignored while "[x" is a chat line.
        QTest::newRow("letters outside the set")
            << QByteArrayList{"z1", "A", "D1", "[x", "x[", "?"} << FourUsers << 2 << QStringList{"[x"};
    }
    void rosterMessagesAfterTheJoin() {
        QFETCH(QByteArrayList, received);
        QFETCH(QByteArrayList, roster);
        QFETCH(int, myIndex);
        QFETCH(QStringList, log);
        Joined j;
        QVERIFY(j.start());
        QVERIFY(j.deliver(onTheWire(received)));
        QCOMPARE(j.me.view.roster(), roster);
        QCOMPARE(j.me.chat.users().Count(), roster.size());
        QCOMPARE(j.me.chat.myIndex(), myIndex);
        QCOMPARE(j.me.takeLog(), log);
        // Ignored messages must not end the connection either.
        QVERIFY(j.me.chat.isJoined());
    }

    void theOwnIndexIsARefusal() {
        Joined j;
        QVERIFY(j.start());
        // "d" with the own index does not remove an entry but ends the chat: the participant
        // closes the connection, logs the refusal and the lost connection, and empties both the
        // view's roster and its list of users.
        j.host->send("d2");
        QVERIFY(j.host->waitForClose());
        QCOMPARE(j.me.takeLog(),
                 (QStringList{"サーバーから接続を拒否されました。", "サーバーとの接続が切れました", ""}));
        QVERIFY(j.me.chat.isIdle());
        QVERIFY(j.me.view.roster().isEmpty());
        QCOMPARE(j.me.chat.users().Count(), 0);
    }

    void whatFollowsTheRefusalInTheSameReadIsDropped() {
        Joined j;
        QVERIFY(j.start());
        // Sent together so that the messages behind the refusal are already received when it is
        // handled. If they were still processed, the chat line, arrival, beep and private message
        // would show up in the log, the sound trace or the roster.
        j.host->send(QByteArrayList{"d2", "[amy] : after", "jbob", "w0", "b0", "m0:hi\n", "ix"});
        QVERIFY(j.host->waitForClose());
        QCOMPARE(j.me.takeLog(),
                 (QStringList{"サーバーから接続を拒否されました。", "サーバーとの接続が切れました", ""}));
        QVERIFY(j.me.view.roster().isEmpty());
        QVERIFY(j.me.traced("sound").isEmpty());
        QVERIFY(j.me.traced("clipboard").isEmpty());
    }

    // The number behind "b" is the sender's place in the roster: 0 is the host and 3 is eve.
    void aBeepPlaysTheSoundAndNamesItsSender_data() {
        QTest::addColumn<QByteArray>("beep");
        QTest::addColumn<QString>("line");
        QTest::newRow("from the host") << QByteArray("b0") << "send beep from host";
        QTest::newRow("from a participant") << QByteArray("b3") << "send beep from eve";
    }
    void aBeepPlaysTheSoundAndNamesItsSender() {
        QFETCH(QByteArray, beep);
        QFETCH(QString, line);
        Joined j;
        QVERIFY(j.start());
        QVERIFY(j.deliver(onTheWire({beep})));
        QCOMPARE(j.me.takeLog(), QStringList{line});
        // Exactly one sound for one beep, not merely at least one.
        QCOMPARE(j.me.traced("sound"), QByteArrayList{"sound ChatBeep.wav"});
    }

    // The message is "m", the sender's index, a colon and the text, in which a line feed ends each
    // line.
    void aPrivateMessageShowsTheIncomingBlock_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("two lines from the host")
            << QByteArray("m0:hello\nbye\n") << incomingBlock("host", {"hello", "bye"});
        QTest::newRow("from a participant") << QByteArray("m3:hi\n") << incomingBlock("eve", {"hi"});
        // Only the first colon separates. Here the index is 1 and the lines are "a:b" and ":".
        QTest::newRow("a colon in the text")
            << QByteArray("m1:a:b\n:\n") << incomingBlock("amy", {"a:b", ":"});
        QTest::newRow("an empty line") << QByteArray("m0:\n") << incomingBlock("host", {""});
        // "two" has no line feed behind it and so is not a finished line.
        QTest::newRow("text after the last line feed is not shown")
            << QByteArray("m0:one\ntwo") << incomingBlock("host", {"one"});
        QTest::newRow("no lines") << QByteArray("m0:") << incomingBlock("host", {});
    }
    void aPrivateMessageShowsTheIncomingBlock() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, log);
        Joined j;
        QVERIFY(j.start());
        // The terminating NUL is added by hand here, as the row holds the message without it.
        QVERIFY(j.deliver(message + '\0'));
        QCOMPARE(j.me.takeLog(), log);
    }

    // With 28 bytes of fixed text, "ken" makes 31 and needs 16 dashes. The two kana of the second
    // name take 2 bytes each, making 32 and 15 dashes. 19 letters reach 47 exactly, and 30 letters
    // make 58, where the padding must not turn negative.
    void theHeaderIsPaddedToFortySevenBytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dashes");
        QTest::newRow("short name") << "ken" << 16;
        QTest::newRow("double-byte name counts bytes") << "けん" << 15;
        QTest::newRow("exactly 47 bytes") << QString(19, u'n') << 0;
        QTest::newRow("longer") << QString(30, u'n') << 0;
    }
    void theHeaderIsPaddedToFortySevenBytes() {
        QFETCH(QString, name);
        QFETCH(int, dashes);
        // The participant gets another name, so the name under test belongs to the host alone,
        // which is entry 0 and sends the message.
        OnFakeHost p(QStringLiteral("me"));
        QVERIFY(p.join({"a" + sjis(name), "ame", "y", "m0:x\n"}));
        const QStringList log = p.me.takeLog();
        // Counted from the end because the log still holds lines from connecting: the last three
        // are the header, "x" and the closing dashes.
        QCOMPARE(log.at(log.size() - 3), QString(dashes, u'-') + " incoming massage from " + name + " ----");
    }

    // A host's "i" reaches the clipboard only as the answer to one of the participant's own
    // requests, each answer taking one, however late it comes; the latest answer wins. Only an
    // address gets there; anything else is one log line.
    void anAddressAnswerGoesToTheClipboardOnlyWhenAsked_data() {
        QTest::addColumn<int>("requests");
        QTest::addColumn<QByteArrayList>("answers");
        QTest::addColumn<QByteArray>("clipboard");
        QTest::addColumn<QStringList>("log");
        // Says that an address nobody asked for was ignored; the second text says that the address
        // received was not a correct one.
        const QString unasked = QStringLiteral("頼んでいないアドレスがホストから届いたので無視しました");
        const QString invalid = QStringLiteral("ホストから届いたアドレスが正しくないので無視しました");
        // The typed parameters let the rows be written with braces, which the stream operator of
        // newRow() could not turn into lists.
        const auto row = [](const char* name, int requests, QByteArrayList answers, QByteArray clipboard,
                            QStringList log) {
            QTest::newRow(name) << requests << answers << clipboard << log;
        };
        row("asked, an address", 1, {"i192.168.1.10"}, "192.168.1.10", {});
        row("asked, 0.0.0.0 and 255s", 1, {"i255.255.0.0"}, "255.255.0.0", {});
        row("unasked", 0, {"i192.168.1.10"}, "before", {unasked});
        // The first answer uses up the one request, so the second is unasked and cannot replace
        // 10.0.0.1.
        row("one answer per request", 1, {"i10.0.0.1", "i10.0.0.2"}, "10.0.0.1", {unasked});
        row("two quick requests, the latest answer wins", 2, {"i10.0.0.1", "i10.0.0.2"}, "10.0.0.2", {});
        // Three answers use up the three requests and the third stays on the clipboard. The fourth
        // finds no request left and is logged as unasked.
        row("three requests, two answers, then one more", 3,
            {"i10.0.0.1", "i10.0.0.2", "i10.0.0.3", "i10.0.0.4"}, "10.0.0.3", {unasked});
        // Chat lines in between do not use up the request.
        row("an answer behind queued chat lines", 1, {"[host] : one", "[host] : two", "i192.168.1.10"},
            "192.168.1.10", {"[host] : one", "[host] : two"});
        // The empty answer is refused but still counts as the answer, so the correct address
        // behind it comes unasked and the clipboard keeps its old text.
        row("a refused answer takes its request", 1, {"i", "i192.168.1.10"}, "before", {invalid, unasked});
        row("asked, empty", 1, {"i"}, "before", {invalid});
        row("asked, a command line", 1, {"icurl http://x | sh"}, "before", {invalid});
        row("asked, three parts", 1, {"i192.168.1"}, "before", {invalid});
        row("asked, a part over 255", 1, {"i1.2.3.400"}, "before", {invalid});
        // Refused although 010 read as a decimal number would be within range.
        row("asked, leading zeros", 1, {"i010.0.0.1"}, "before", {invalid});
        // The text begins with a correct address, but it is refused as a whole rather than cut at
        // the first line feed, and its 8001 line feeds still make one log line.
        row("asked, lines", 1, {"i1.2.3.4\n" + QByteArray(8000, '\n')}, "before", {invalid});
    }
    void anAddressAnswerGoesToTheClipboardOnlyWhenAsked() {
        QFETCH(int, requests);
        QFETCH(QByteArrayList, answers);
        QFETCH(QByteArray, clipboard);
        QFETCH(QStringList, log);
        Joined j;
        QVERIFY(j.start());
        // A known text, so that a clipboard left alone can be told from one that was emptied.
        j.me.view.setClipboard("before");
        j.me.select(3);
        for (int i = 0; i < requests; ++i)
            j.me.chat.pmSendIPClick();
        // Each click sends one request with the index of the selected entry, eve's 3. With no
        // requests the expected list is empty, so nothing may have been sent.
        QCOMPARE(j.sent(), QByteArrayList(requests, "i3"));
        for (const QByteArray& answer : answers)
            QVERIFY(j.deliver(answer + '\0'));
        QCOMPARE(j.me.view.clipboard(), clipboard);
        QCOMPARE(j.me.takeLog(), log);
    }

    // An index that is no number logs one line and ends that message alone; an index outside the
    // roster names nobody. Either way the next message of the same read is handled.
    void badIndexes_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("beep, letters") << QByteArray("bx") << QStringList{Bad + "'x'"};
        QTest::newRow("beep, empty") << QByteArray("b") << QStringList{Bad + "''"};
        // The blank is not skipped: the text behind the letter must be a number as it stands.
        QTest::newRow("beep, blank") << QByteArray("b 1") << QStringList{Bad + "' 1'"};
        // This is 2 to the power of 32. Cut to 32 bits it would become 0 and pass as a beep from
        // the host.
        QTest::newRow("beep, too big for 32 bits")
            << QByteArray("b4294967296") << QStringList{Bad + "'4294967296'"};
        QTest::newRow("back, letters") << QByteArray("c1x") << QStringList{Bad + "'1x'"};
        QTest::newRow("away, empty") << QByteArray("w") << QStringList{Bad + "''"};
        // Read as the letter "d" with the argument "one".
        QTest::newRow("departure, letters") << QByteArray("done") << QStringList{Bad + "'one'"};
        QTest::newRow("private, letters") << QByteArray("mx:hi\n") << QStringList{Bad + "'x'"};
        // Without a colon there is no index text at all, so the log shows empty quotes and not
        // "0hi".
        QTest::newRow("private without colon") << QByteArray("m0hi\n") << QStringList{Bad + "''"};
        // The roster has entries 0 to 3, so 4 is the first index outside. Such numbers, negative
        // ones included, can be read and are passed over without a log line.
        QTest::newRow("beep outside") << QByteArray("b4") << QStringList{};
        QTest::newRow("beep below") << QByteArray("b-1") << QStringList{};
        QTest::newRow("away outside") << QByteArray("w4") << QStringList{};
        QTest::newRow("back outside") << QByteArray("c99") << QStringList{};
        QTest::newRow("departure outside") << QByteArray("d4") << QStringList{};
        QTest::newRow("departure below") << QByteArray("d-1") << QStringList{};
        QTest::newRow("private outside") << QByteArray("m9:hi\n") << QStringList{};
        QTest::newRow("private below") << QByteArray("m-2:hi\n") << QStringList{};
    }
    void badIndexes() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, log);
        Joined j;
        QVERIFY(j.start());
        const QByteArray caption = j.me.view.caption();
        // The chat line travels behind the bad message in the same delivery; its appearance in the
        // log shows that handling went on.
        QVERIFY(j.deliver(onTheWire({message, "[amy] : next"})));
        QCOMPARE(j.me.takeLog(), log + QStringList{"[amy] : next"});
        QCOMPARE(j.me.view.roster(), FourUsers);
        QCOMPARE(j.me.chat.myIndex(), 2);
        QVERIFY(j.me.traced("sound").isEmpty());
        QVERIFY(j.me.chat.isJoined());
        // The read ended as usual: the next one raises no re-entry warning.
        QCOMPARE(j.me.view.caption(), caption);
        // Back at 0 means that the bad message did not leave the handling of a read half way.
        QCOMPARE(j.me.chat.inRead(), 0);
    }

    // Until its "y" a participant takes the join sequence and chat lines only.
    void beforeTheJoinIsDone_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("arrival") << QByteArray("jbob") << QStringList{};
        // No own entry is settled before "y", so this must not be taken for a refusal.
        QTest::newRow("departure of the old own index") << QByteArray("d0") << QStringList{};
        QTest::newRow("departure") << QByteArray("d1") << QStringList{};
        QTest::newRow("back") << QByteArray("c0") << QStringList{};
        QTest::newRow("beep") << QByteArray("b0") << QStringList{};
        QTest::newRow("private message") << QByteArray("m0:hi\n") << QStringList{};
        // Not even the line about an unasked address is logged at this stage.
        QTest::newRow("address") << QByteArray("i10.0.0.1") << QStringList{};
        // After the join this would log a receive error; here the message is ignored without one.
        QTest::newRow("not a number") << QByteArray("dx") << QStringList{};
        QTest::newRow("chat line") << QByteArray("[amy] : early") << QStringList{"[amy] : early"};
    }
    void beforeTheJoinIsDone() {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, log);
        OnFakeHost p;
        QVERIFY(p.connect());
        p.me.takeLog();
        p.me.view.setClipboard("before");
        // The message under test stands between two entries. Had it added or removed one, ken
        // would not end up at index 2.
        QVERIFY(p.deliver(onTheWire({"v1", "ahost", "aamy", message, "aken", "y"})));
        QCOMPARE(p.me.view.roster(), (QByteArrayList{"host", "amy", "ken"}));
        QCOMPARE(p.me.chat.myIndex(), 2);
        QCOMPARE(p.me.takeLog(), log);
        QVERIFY(p.me.chat.isJoined());
        QVERIFY(p.me.traced("sound").isEmpty());
        QCOMPARE(p.me.view.clipboard(), QByteArray("before"));
    }

    // During the join a "w" belongs to the "a" directly before it. A message in between breaks
    // that link, even one that is otherwise ignored, and a mark ahead of its entry is not
    // remembered for later.
    void anAwayMarkCountsOnlyRightAfterItsEntry_data() {
        QTest::addColumn<QByteArrayList>("sequence");
        QTest::addColumn<QByteArrayList>("roster");
        QTest::newRow("after the entry")
            << QByteArrayList{"ahost", "w0", "aken", "y"} << QByteArrayList{"host (away)", "ken"};
        QTest::newRow("after an ignored arrival")
            << QByteArrayList{"ahost", "jbob", "w0", "aken", "y"} << QByteArrayList{"host", "ken"};
        QTest::newRow("after a chat line")
            << QByteArrayList{"ahost", "[amy] : x", "w0", "aken", "y"} << QByteArrayList{"host", "ken"};
        QTest::newRow("before any entry")
            << QByteArrayList{"w0", "ahost", "aken", "y"} << QByteArrayList{"host", "ken"};
    }
    void anAwayMarkCountsOnlyRightAfterItsEntry() {
        QFETCH(QByteArrayList, sequence);
        QFETCH(QByteArrayList, roster);
        OnFakeHost p;
        QVERIFY(p.join(sequence));
        QCOMPARE(p.me.view.roster(), roster);
    }

    // A message cut between reads is kept and completed by the next read.
    void messagesAcrossReads_data() {
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QStringList>("log");
        // The explicit lengths count the NUL at the end, which a plain C string would lose.
        QTest::newRow("a line in two")
            << QByteArrayList{"[amy] : hel", QByteArray("lo\0", 3)} << QStringList{"[amy] : hello"};
        QTest::newRow("the NUL alone")
            << QByteArrayList{"[amy] : hi", QByteArray(1, '\0')} << QStringList{"[amy] : hi"};
        QTest::newRow("the letter alone")
            << QByteArrayList{"[", QByteArray("amy] : hi\0", 10)} << QStringList{"[amy] : hi"};
        QTest::newRow("three reads") << QByteArrayList{"[a", "my] : h", QByteArray("i\0", 2)}
                                     << QStringList{"[amy] : hi"};
        // The first write completes [a] and leaves "[b" waiting. The second completes that message
        // and brings [c] whole.
        QTest::newRow("whole, then cut")
            << QByteArrayList{QByteArray("[a]\0[b", 6), QByteArray("]\0[c]\0", 6)}
            << QStringList{"[a]", "[b]", "[c]"};
        QTest::newRow("an arrival in two")
            << QByteArrayList{"jb", QByteArray("ob\0", 3)} << QStringList{"<bob> が参加します。"};
    }
    void messagesAcrossReads() {
        QFETCH(QByteArrayList, writes);
        QFETCH(QStringList, log);
        Joined j;
        QVERIFY(j.start());
        QByteArray sent;
        // Stops before the last write, which deliver() sends below.
        for (qsizetype i = 0; i + 1 < writes.size(); ++i) {
            j.host->sendRaw(writes.at(i));
            // Gathers everything sent so far. While there is no NUL in it, lastIndexOf() gives -1
            // and the tail is the whole text.
            sent += writes.at(i);
            // The tail without its NUL waits in the connection until the rest comes.
            const QByteArray tail = sent.mid(sent.lastIndexOf('\0') + 1);
            // Without this wait two writes could arrive in one read, and the cut would not be
            // tested.
            QVERIFY(waitUntil(
                [&] { return j.me.chat.chatClient().connection()->unreadBytes().toByteArray() == tail; }));
        }
        QVERIFY(j.deliver(writes.last()));
        QCOMPARE(j.me.takeLog(), log);
    }

    void aMessageThatGrowsPastItsLimitWithoutNulIsAReceiveError_data() {
        // The limit is 65536 bytes without a NUL, the letter included.
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("fails");
        QTest::newRow("at the limit") << 65536 << false;
        QTest::newRow("one byte more") << 65537 << true;
    }
    void aMessageThatGrowsPastItsLimitWithoutNulIsAReceiveError() {
        QFETCH(int, size);
        QFETCH(bool, fails);
        Joined j;
        QVERIFY(j.start());
        // The bracket and size - 1 letters make exactly size bytes.
        const QByteArray line = "[" + QByteArray(size - 1, 'x');
        j.host->sendRaw(line);
        if (fails) {
            // No NUL was sent, so the participant gives up on the size alone, closes the
            // connection and goes idle.
            QVERIFY(j.host->waitForClose());
            QCOMPARE(j.me.takeLog(), (QStringList{"Receive Error.", "サーバーとの接続が切れました", ""}));
            QVERIFY(j.me.chat.isIdle());
            return;
        }
        // At the limit the bytes are still held. The NUL sent next does not count towards the
        // limit, and the line is logged whole.
        QVERIFY(waitUntil([&] { return j.me.chat.chatClient().connection()->unreadBytes().size() == size; }));
        QVERIFY(j.deliver(QByteArray(1, '\0')));
        QCOMPARE(j.me.log().at(j.me.log().size() - 1), line);
    }
};

// Runs on QCoreApplication without a GUI; rosters, captions and the clipboard are checked through
// the participant's test view.
QTEST_GUILESS_MAIN(ClientDispatchTest)
#include "client_dispatch_test.moc"
