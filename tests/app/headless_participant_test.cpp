// The built program as a headless participant, from outside: it joins a host of this process,
// prints the conversation, sends what is typed, runs the commands, stores "Last IP", and ends
// with the status that says how.
#include "tests/support/chat_harness.h"
#include "tests/support/headless_program.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"
#include "tests/support/wine.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// The name is fixed to amy, the name the tests look for in logs and rosters. An empty address is
// still passed on as the value of --connect, which is how a test asks for the stored address. The
// options in more go last.
QStringList participant(const QString& address, quint16 port, const QStringList& more = {}) {
    return QStringList{"--headless", "--connect", address, "--port", QString::number(port), "--name", "amy"} +
           more;
}

// A host of this process that the program joins as amy.
struct Joined {
    // Members are destroyed in reverse order: first amy, then the host, then this directory, so
    // the settings directory and the host outlive the program object that uses them.
    QTemporaryDir config;
    ChatHarness host{QStringLiteral("host")};
    std::unique_ptr<HeadlessProgram> amy;

    // Hosting comes first because it yields the port the program is given. True only when both
    // ends have seen the join: the program has printed its completion line and the host has logged
    // amy's arrival. A test that goes on after this can type or speak at once.
    bool start(const QStringList& more = {}) {
        const quint16 port = host.host();
        amy = std::make_unique<HeadlessProgram>(participant("127.0.0.1", port, more), config.path());
        return amy->waitForOut(QStringLiteral("接続完了")) &&
               host.waitForLog(QStringLiteral("<amy> が参加します"));
    }
};

} // namespace

// Every test makes its own settings directory, so a "Last IP" stored there by one does not reach
// the next. Most waits are for the last of several expected effects, after which the earlier ones,
// or their absence, can be checked without waiting again.
class HeadlessParticipantTest : public QObject {
    Q_OBJECT

private slots:
    void joinsChatsAndQuits() {
        Joined j;
        QVERIFY(j.start());
        QVERIFY(j.amy->out.value(0).startsWith(QStringLiteral("みるりん  presented by ")));
        // The banner is skipped, and the rest must match exactly, so a further line printed during
        // the join would fail here.
        QCOMPARE(j.amy->out.mid(1), (QStringList{"127.0.0.1に接続中...", "接続完了"}));

        j.host.say(QStringLiteral("こんにちは"));
        // Waiting for the host's line before typing fixes its place ahead of amy's lines in the
        // log compared below.
        QVERIFY(j.amy->waitForOut(QStringLiteral("[host] : こんにちは")));
        j.amy->type(QStringLiteral("hello"));
        // A doubled slash is the way to say a line that starts with a slash: one is taken off and
        // the rest is sent as chat, so the host logs "/slash".
        j.amy->type(QStringLiteral("//slash"));
        j.amy->type(QStringLiteral("/nonsense"));
        // Typed after the refused command, so once the host has logged it, anything "/nonsense"
        // had sent would be in the log as well.
        j.amy->type(QStringLiteral("last"));
        QVERIFY(j.host.waitForLog(QStringLiteral("[amy] : last")));
        // The first four log entries come from hosting and joining, before anybody speaks.
        QCOMPARE(j.host.takeLog().mid(4),
                 (QStringList{"[host] : こんにちは", "[amy] : hello", "[amy] : /slash", "[amy] : last"}));
        QVERIFY(j.amy->waitForOut(QStringLiteral("[amy] : last"))); // its own lines come back
        QCOMPARE(j.amy->err.size(), 1);                             // the refused command
        QVERIFY(j.amy->err.first().contains(QStringLiteral("/nonsense")));

        j.amy->type(QStringLiteral("/quit"));
        QCOMPARE(j.amy->waitForExit(), 0);
        // The empty entry is a line of its own that follows the end of a connection or attempt.
        // The runs below that are refused for their address expect none.
        QCOMPARE(j.amy->out.mid(j.amy->out.size() - 2), (QStringList{"接続を切りました", ""}));
        QVERIFY(j.host.waitForLog(QStringLiteral("<amy> 任意切断")));
    }

    void theRosterCommands() {
        Joined j;
        // The trace on standard error is what carries the caption, roster and clipboard lines that
        // this test waits for.
        QVERIFY(j.start({"--trace"}));
        // The roster is whole once the join sequence has ended: before that, item 0 is not there.
        QVERIFY(j.amy->waitForErr(QStringLiteral("caption みるりん  [amy]  host(127.0.0.1)でチャット中")));
        j.amy->type(QStringLiteral("/beep 0"));
        QVERIFY(j.host.waitForLog(QStringLiteral("send beep from amy")));
        // Only the first word after the command is the roster number. The rest, its space
        // included, is the message.
        j.amy->type(QStringLiteral("/msg 0 two words"));
        QVERIFY(j.host.waitForLog(QStringLiteral("two words")));
        QVERIFY(j.amy->waitForOut(QString(21, u'-') + " send massage to host ----"));
        j.amy->type(QStringLiteral("/away"));
        // The new state has to travel to the host, so its roster is polled. Item 0 is the host and
        // item 1 is amy; value() gives an empty text, not a crash, should item 1 be missing.
        QVERIFY(waitUntil([&] { return j.host.view.roster().value(1) == QByteArray("amy (away)"); }));
        j.amy->type(QStringLiteral("/back"));
        QVERIFY(waitUntil([&] { return j.host.view.roster().value(1) == QByteArray("amy"); }));
        j.amy->type(QStringLiteral("/ip 0")); // the host as typed to connect
        QVERIFY(j.amy->waitForErr(QStringLiteral("clipboard 127.0.0.1")));
        QVERIFY(
            j.amy->waitForOut(QStringLiteral("clipboard: 127.0.0.1"))); // a terminal has no clipboard to see
        // The roster holds items 0 and 1 only, so 7 is refused on standard error.
        j.amy->type(QStringLiteral("/beep 7"));
        QVERIFY(j.amy->waitForErr(QStringLiteral("no roster item 7")));
        j.amy->type(QStringLiteral("/msg 0"));
        QVERIFY(j.amy->waitForErr(QStringLiteral("nothing sent")));
    }

    // What a terminal has instead of a roster view: printed, and nothing of it on the wire.
    void whoAndHelpPrintOnStandardOutputOnly() {
        Joined j;
        QVERIFY(j.start({"--trace"}));
        j.host.chat.WMActivateApp(false); // the host is away
        // Without this wait /who could print the roster as it was before the host went away.
        QVERIFY(j.amy->waitForErr(QStringLiteral("roster set 0 host (away)")));
        j.amy->type(QStringLiteral("/who"));
        QVERIFY(j.amy->waitForOut(QStringLiteral("1  amy")));
        // indexOf needs the whole line to be equal. If it found none, who would be -1 and
        // value(-2) an empty text, so the comparison would fail without reading out of range.
        const qsizetype who = j.amy->out.indexOf(QStringLiteral("1  amy"));
        QCOMPARE(j.amy->out.value(who - 1), QStringLiteral("0  host (away)"));
        j.amy->type(QStringLiteral("/help"));
        QVERIFY(j.amy->waitForOut(QStringLiteral("/quit         disconnects and ends the program")));
        // The pattern is tied to the start of a line, so a command mentioned inside another's
        // description does not count. Each must head exactly one line.
        for (const char* command : {"/who", "/msg N TEXT", "/beep N", "/ip N", "/kick N", "/away", "//TEXT"})
            QVERIFY2(j.amy->out
                             .filter(QRegularExpression(u"^"_qs +
                                                        QRegularExpression::escape(QLatin1String(command))))
                             .size() == 1,
                     command);
        // Taking the log also empties it, so the join's entries are gone and the next take holds
        // only what came later.
        j.host.takeLog();
        j.amy->type(QStringLiteral("marker"));
        QVERIFY(j.host.waitForLog(QStringLiteral("[amy] : marker")));
        QCOMPARE(j.host.takeLog(), QStringList{"[amy] : marker"});       // nothing came before it
        QVERIFY(j.amy->err.filter(QStringLiteral("command")).isEmpty()); // neither was refused
    }

    void lastIpIsStoredAndUsedTheNextTime() {
        QTemporaryDir config;
        ChatHarness host(QStringLiteral("host"));
        const quint16 port = host.host();
        {
            // The first program must have ended before the second starts, since both use the same
            // settings directory and the second reads what the first stored.
            HeadlessProgram first(participant("127.0.0.1", port), config.path());
            QVERIFY(first.waitForOut(QStringLiteral("接続完了")));
            first.type(QStringLiteral("/quit"));
            QCOMPARE(first.waitForExit(), 0);
        }
        // With an empty address the program falls back on the stored one. The line after the
        // banner, checked below, shows which address it chose.
        HeadlessProgram second(participant("", port), config.path());
        QVERIFY(second.waitForOut(QStringLiteral("接続完了")));
        QCOMPARE(second.out.value(1), QStringLiteral("127.0.0.1に接続中..."));
        second.type(QStringLiteral("/quit"));
        QCOMPARE(second.waitForExit(), 0);
    }

    void noAddressEndsWithStatus1() {
#ifdef _WIN32
        QSKIP("the program reads the user's registry, where other tests' programs store a last address");
#endif
        // A new directory holds no stored address, so there is nothing to fall back on and the
        // port is never tried.
        QTemporaryDir config;
        HeadlessProgram program(participant("", unusedPort()), config.path());
        QCOMPARE(program.waitForExit(), 1);
        QCOMPARE(program.out.mid(1), QStringList{"接続先ＩＰを指定して下さい"});
        QCOMPARE(program.err.size(), 1);
    }

    void aWrongOptionEndsWithUsageAndStatus2_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{"--headless", "--bogus"};
        QTest::newRow("a word") << QStringList{"--headless", "connect"};
        QTest::newRow("port without a number")
            << QStringList{"--headless", "--connect", "127.0.0.1", "--port"};
        QTest::newRow("port 0") << QStringList{"--headless", "--connect", "127.0.0.1", "--port", "0"};
        QTest::newRow("both roles") << QStringList{"--headless", "--host", "--connect", "127.0.0.1"};
    }
    void aWrongOptionEndsWithUsageAndStatus2() {
        QFETCH(QStringList, arguments);
        QTemporaryDir config;
        HeadlessProgram program(arguments, config.path());
        QCOMPARE(program.waitForExit(), 2);
        // Not even the banner is printed: the arguments are refused before any output, unlike a
        // missing address, which is reported after the banner.
        QVERIFY(program.out.isEmpty());
        QVERIFY(program.err.join('\n').contains(QStringLiteral("usage: mirurin")));
    }

    // The program ends once its connection or attempt has ended, whatever ended it.
    void theProgramEndsWhenTheChatEnds_data() {
        // The value of how picks the branch in the test, and an unknown one would run the end of
        // input branch. The lines in lastLines are compared with the tail of the output only.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("lastLines");
        QTest::newRow("the host stops") << "host stops" << QStringList{"サーバーとの接続が切れました", ""};
        QTest::newRow("the host kicks it")
            << "kick"
            << QStringList{"サーバーから接続を拒否されました。", "サーバーとの接続が切れました", ""};
        QTest::newRow("SIGTERM (Ctrl+Break)") << "sigterm" << QStringList{"接続を切りました", ""};
#ifndef _WIN32
        QTest::newRow("SIGHUP") << "sighup" << QStringList{"接続を切りました", ""};
#endif
        // The host's line directly before the farewell shows that closing the input neither ended
        // the session nor printed anything.
        QTest::newRow("end of input, then SIGINT (Ctrl+C)")
            << "eof" << QStringList{"[host] : still here", "接続を切りました", ""};
    }
    void theProgramEndsWhenTheChatEnds() {
        QFETCH(QString, how);
        QFETCH(QStringList, lastLines);
        if (runsUnderWine() && (how == u"sigterm" || how == u"eof"))
            QSKIP("Wine delivers no console event that one program generates for another's console (a SIGINT "
                  "to Wine's own process is one: tests/app/console_interrupt_test.sh)");
        Joined j;
        QVERIFY(j.start());
        if (how == u"host stops") {
            j.host.chat.mmDisconnectClick();
        } else if (how == u"kick") {
            // A kick acts on the selected roster item, and item 1 is amy.
            j.host.view.select(1);
            j.host.chat.pmKickUserClick();
        } else if (how == u"sigterm") {
            j.amy->terminate();
#ifndef _WIN32
        } else if (how == u"sighup") {
            ::kill(pid_t(j.amy->process.processId()), SIGHUP);
#endif
        } else {
            j.amy->process.closeWriteChannel(); // changes nothing else
            j.host.say(QStringLiteral("still here"));
            QVERIFY(j.amy->waitForOut(QStringLiteral("[host] : still here")));
            j.amy->interrupt();
        }
        // Being kicked or losing the host also ends with 0, because the session had been joined.
        QCOMPARE(j.amy->waitForExit(), 0);
        QCOMPARE(j.amy->out.mid(j.amy->out.size() - lastLines.size()), lastLines);
    }

    // A connection that was never made is a failure that a script or a service manager sees; a
    // session that was joined and then ended (above) is not.
    void aConnectionNeverMadeEndsWithStatus1_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nobody listens")
            << "127.0.0.1" << QStringList{"127.0.0.1に接続中...", "サーバーが見つかりません。", ""};
        QTest::newRow("not an address")
            << "127.0.0.1.5" << QStringList{"「127.0.0.1.5」はＩＰアドレスではありません (例: 192.168.1.10)"};
        // The kernel refuses a stream to a broadcast address before any packet leaves.
        QTest::newRow("the request fails at once") << "255.255.255.255" << QStringList{""};
    }
    void aConnectionNeverMadeEndsWithStatus1() {
        QFETCH(QString, address);
        QFETCH(QStringList, lines);
        QTemporaryDir config;
        HeadlessProgram program(participant(address, unusedPort()), config.path());
        QCOMPARE(program.waitForExit(), 1);
        // Everything after the banner is compared, so an extra line fails too. For the broadcast
        // address only the empty line is left: not even the connecting line appears.
        QCOMPARE(program.out.mid(1), lines);
    }

    void aLastLineWithoutLineFeedIsSent() {
        Joined j;
        QVERIFY(j.start());
        // Written raw, with no line feed. Closing the channel is then what completes the line, and
        // the program must send it rather than discard it as unfinished.
        j.amy->process.write("last words");
        j.amy->process.closeWriteChannel();
        QVERIFY(j.host.waitForLog(QStringLiteral("[amy] : last words")));
    }

    void aPeersControlCharactersNeverStartAnOutputLine_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("line feed") << "one\ntwo"
                                   << "[host] : one\\x0atwo";
        QTest::newRow("carriage return") << "one\rtwo"
                                         << "[host] : one\\x0dtwo";
        // Only the escape character itself is replaced, by a backslash, an x and two hex digits.
        // The printable rest, "[31mred", stays as it came, so a terminal sees plain text.
        QTest::newRow("escape sequence") << "\x1b[31mred"
                                         << "[host] : \\x1b[31mred";
        // Delete, 0x7f, is replaced although it lies above the printable ASCII range, not below
        // it. In the expected text the b after \x09 is the typed letter, not a third digit.
        QTest::newRow("tab and delete") << "a\tb\x7f"
                                        << "[host] : a\\x09b\\x7f";
    }
    void aPeersControlCharactersNeverStartAnOutputLine() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Joined j;
        QVERIFY(j.start());
        j.host.say(typed);
        // A second line marks where the first one ends. Had "one\ntwo" been printed as it came,
        // the entry before this one would be "two" instead of the whole line with \x0a in it.
        j.host.say(QStringLiteral("next"));
        QVERIFY(j.amy->waitForOut(QStringLiteral("[host] : next")));
        const qsizetype next = j.amy->out.indexOf(QStringLiteral("[host] : next"));
        QCOMPARE(j.amy->out.value(next - 1), shown);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed, while the host in this process
// still has an event loop.
QTEST_GUILESS_MAIN(HeadlessParticipantTest)
#include "headless_participant_test.moc"
