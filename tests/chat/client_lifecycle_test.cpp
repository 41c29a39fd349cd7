// A participant's connection from the connect action to its end: where the address comes from,
// what the log shows on each way the connection or attempt ends, "Last IP", the captions.
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "platform/settings_store.h"
#include "tests/support/chat_access.h"
#include "tests/support/error_reports.h"
#include "tests/support/on_fake_host.h"
#include "tests/support/wait_for.h"
#ifndef _WIN32
#include "tests/support/silent_listener.h"
#endif
#include "tests/support/temp_config.h"
#include "tests/support/wine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

namespace {

// Each value picks one action in the switch of aJoinedConnectionEnds and travels there as a column
// of its data table. Three of them are acts of the host, one is the user's own, and the last two
// drive a receive and a send into an error.
enum class Ending { UserDisconnect, HostCloses, Reset, Refused, OversizedMessage, SendQueueFull };

// What the host sends to let a participant named ken in: one "a" message for each roster entry,
// the host's first and the newcomer's own last, then the "y" that ends the join. The name must
// match the one the window was made with.
const QByteArrayList JoinSequence{"v1", "ahost", "aken", "y"};

// The store holds CP932 bytes, so both helpers convert at this border and the tests compare
// Unicode text. They go to the store directly, not through the window, so a check sees what was
// really saved.
QString lastIp() {
    return cp932::toUnicode(settings_store::read(QStringLiteral("Last IP")));
}
void storeLastIp(const QString& address) {
    settings_store::write(QStringLiteral("Last IP"), cp932::fromUnicode(address));
}

// The view of a window that is idle again, whatever ended its connection.
void verifyIdle(ChatHarness& me) {
    // A failing QVERIFY or QCOMPARE returns from this helper only: the failure is recorded, but
    // the calling test runs on. Callers must therefore let the window become idle first, since
    // nothing here waits.
    QVERIFY(me.chat.isIdle());
    QCOMPARE(me.chat.connected(), 0);
    QCOMPARE(me.chat.userClosed(), 0);
    QCOMPARE(me.view.buttonCaption(), sjis(QStringLiteral("接続")));
    QCOMPARE(me.view.caption(), sjis(QStringLiteral("みるりん")));
    QCOMPARE(me.view.applicationTitle(), sjis(QStringLiteral("みるりん")));
    // The roster on screen and the list of users behind it are separate, so both are checked:
    // clearing just one would leave names from the ended connection in the other.
    QVERIFY(me.view.roster().isEmpty());
    QCOMPARE(me.chat.users().Count(), 0);
    QVERIFY(!me.view.autoPopup());
    // These commands are disabled while connected (theJoinedStateAndItsCaptions checks that), so
    // every way a connection ends has to enable them again, or the user could not start another
    // one.
    for (MenuCommand command : {MenuCommand::StartOnServer, MenuCommand::ToServer, MenuCommand::UserName})
        QVERIFY(me.view.menuEnabled(command));
}

} // namespace

// Each private slot is a test, and Qt Test fills its table of rows from the slot of the same name
// ending in _data. The base class supplies config, which stands for the settings these tests read,
// damage and remove.
class ClientLifecycleTest : public TempConfigTest {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each row of its table, so no row sees a "Last IP"
    // left by the one before. The row "no address anywhere" needs that, as the rows above it store
    // 127.0.0.4.
    void init() { config->removeSettingsFile(); }

    // The lines are those logged after the join, in order. Errors and the refusal put their cause
    // before the general line about the lost connection, while the user's own disconnect has a
    // line of its own. Each ending closes with an empty line.
    void aJoinedConnectionEnds_data() {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("by the user") << Ending::UserDisconnect << QStringList{"接続を切りました", ""};
        QTest::newRow("by the host's close")
            << Ending::HostCloses << QStringList{"サーバーとの接続が切れました", ""};
        QTest::newRow("by a reset") << Ending::Reset
                                    << QStringList{"Disconnect Error.", "サーバーとの接続が切れました", ""};
        QTest::newRow("by the host's refusal")
            << Ending::Refused
            << QStringList{"サーバーから接続を拒否されました。", "サーバーとの接続が切れました", ""};
        QTest::newRow("by a receive error")
            << Ending::OversizedMessage << QStringList{"Receive Error.", "サーバーとの接続が切れました", ""};
        QTest::newRow("by a send error")
            << Ending::SendQueueFull << QStringList{"Send Error.", "サーバーとの接続が切れました", ""};
    }
    void aJoinedConnectionEnds() {
        QFETCH(Ending, ending);
        QFETCH(QStringList, lines);
        if (ending == Ending::Reset && runsUnderWine())
            QSKIP("Wine reads a reset (RST) as the end of the stream, Windows as WSAECONNRESET");
        OnFakeHost p;
        QVERIFY(p.join(JoinSequence));
        ChatHarness& me = p.me;
        // The first log line comes before the connection's own, so mid(1) leaves it out. Taking
        // the log here also empties it, which is why the later comparison sees the lines of the
        // ending alone.
        QCOMPARE(me.takeLog().mid(1), (QStringList{"127.0.0.1に接続中...", "接続完了"}));
        switch (ending) {
        case Ending::UserDisconnect:
            me.chat.mmDisconnectClick();
            break;
        case Ending::HostCloses:
            p.host->close();
            break;
        case Ending::Reset:
            p.host->reset();
            break;
        case Ending::Refused:
            // The refusal is an ordinary message: the host leaves its side open, and the
            // participant has to close the connection on reading it.
            p.host->send("d1");
            break;
        case Ending::OversizedMessage:
            // sendRaw puts the bytes on the wire as they are: a "[" and 65536 bytes after it,
            // 65537 in all, with no "]" to end the message.
            p.host->sendRaw("[" + QByteArray(65536, 'x'));
            break;
        // The loop stops at the first line that costs the connection. If none does, it is bounded
        // at 10000 lines of 250 characters, 2,500,000 in all, and the wait below fails instead of
        // the test running forever.
        case Ending::SendQueueFull:
            // Lines typed faster than any of them can leave: the queue passes its limit.
            for (int i = 0; i < 10000 && me.chat.isJoined(); ++i)
                me.say(QString(250, u'x'));
            break;
        }
        // Most endings reach the window as network events some time after the action above, so the
        // log and the view may be checked only once it is idle.
        QVERIFY(waitUntil([&] { return me.chat.isIdle(); }));
        QCOMPARE(me.takeLog(), lines);
        verifyIdle(me);
        QVERIFY(!me.view.popupItemVisible(PopupItem::KickUser)); // hidden until the next hosting
        // In these two cases the host ended the connection itself, so there is no close from the
        // other side to wait for. In the other four the participant must really close its socket,
        // not just show an idle window.
        if (ending != Ending::HostCloses && ending != Ending::Reset)
            QVERIFY(p.host->waitForClose());
    }

    // "raises" tells the two kinds of failure apart: a refusal that arrives later is handled
    // inside the chat and logged, while a request that fails at once throws AppError out of the
    // connect action.
    void anAttemptThatFails_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("raises");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nobody listens")
            << QByteArray("127.0.0.1") << false
            << QStringList{"127.0.0.1に接続中...", "サーバーが見つかりません。", ""};
        // The kernel refuses a stream to a broadcast address before any packet leaves. The
        // disconnect ran inside the open; the error then leaves the connect action.
        QTest::newRow("the request fails at once") << QByteArray("255.255.255.255") << true << QStringList{""};
    }
    void anAttemptThatFails() {
        QFETCH(QByteArray, address);
        QFETCH(bool, raises);
        QFETCH(QStringList, lines);
        storeLastIp(QStringLiteral("127.0.0.1 before"));
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        bool raised = false;
        try {
            me.connect(unusedPort(), address);
        } catch (const AppError&) {
            raised = true;
        }
        QCOMPARE(raised, raises);
        // After the exception the window is already idle and this returns at once; the refused
        // attempt becomes idle only when the event loop delivers the refusal. One wait serves both
        // rows.
        QVERIFY(waitUntil([&] { return me.chat.isIdle(); }));
        QCOMPARE(me.takeLog(), lines);
        verifyIdle(me);
        QCOMPARE(lastIp(), QStringLiteral("127.0.0.1 before"));
    }

    // Each row's address has a loopback address of its own, on which the fake host listens.
    void theAddressComesFromTheInputLineTheClipboardOrLastIp_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("address");
        // Qt Test stores a const char* streamed into a row as a QString, which is why the columns
        // are declared as QString although the rows are written as plain literals.
        const auto row = [](const char* name, const char* typed, const char* clipboard, const char* stored,
                            const char* address) {
            QTest::newRow(name) << typed << clipboard << stored << address;
        };
        // The three sources hold different addresses, so the one dialled shows which source won.
        // Typed text comes first, then a clipboard with exactly three full stops, then "Last IP".
        row("typed text first", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.2");
        row("clipboard with three full stops", "", "127.0.0.3", "127.0.0.4", "127.0.0.3");
        row("clipboard without full stops", "", "hello", "127.0.0.4", "127.0.0.4");
        row("clipboard with four full stops", "", "127.0.0.3.", "127.0.0.4", "127.0.0.4");
        row("empty clipboard", "", "", "127.0.0.4", "127.0.0.4");
        row("no address anywhere", "", "hello", "", "");
    }
    void theAddressComesFromTheInputLineTheClipboardOrLastIp() {
        QFETCH(QString, typed);
        QFETCH(QString, clipboard);
        QFETCH(QString, stored);
        QFETCH(QString, address);
        // An empty column leaves the key out of the settings altogether instead of storing an
        // empty text.
        if (!stored.isEmpty())
            storeLastIp(stored);
        // Listening on the row's own address makes the accept below a proof: a connection to
        // either of the other addresses would not arrive here. The row without an address just
        // needs some valid place to listen.
        FakeHost host(QHostAddress(address.isEmpty() ? QStringLiteral("127.0.0.1") : address));
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        me.view.setClipboard(sjis(clipboard));
        me.connect(host.port(), sjis(typed));
        QCOMPARE(me.view.clipboard(), sjis(clipboard)); // the connect action only reads it
        if (address.isEmpty()) {
            QCOMPARE(me.takeLog(), QStringList{"接続先ＩＰを指定して下さい"});
            QVERIFY(me.chat.isIdle());
            return;
        }
        QCOMPARE(me.takeLog(), QStringList{address + "に接続中..."});
        // The connect action only starts the attempt. Its result comes through the event loop, so
        // the window is still connecting here even though the host is listening.
        QVERIFY(me.chat.isConnecting());
        QCOMPARE(me.chat.hostAddress(), sjis(address));
        // The chosen address is put into the input line whichever source it came from, so the user
        // sees what is being dialled.
        QCOMPARE(me.view.inputText(), sjis(address));
        const auto wire = host.accept();
        // "jken" is "j" and the participant's name, the first message after connecting. The
        // pointer is tested first because accept gives nothing when no connection comes.
        QVERIFY(wire && wire->waitFor("jken"));
    }

    // Addresses as users paste them: blanks and line breaks around the text (the clipboard's text
    // from a terminal or a file ends with one) and leading zeros, read as decimal. Each row's
    // fake host listens on the address dialled: 127.0.0.010 is 127.0.0.10, never octal 8. What
    // was dialled is what the caption shows and "Last IP" keeps.
    void addressesAsUsersPasteThem_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("dialled");
        const auto row = [](const char* name, const char* typed, const char* clipboard, const char* stored,
                            const char* dialled) {
            QTest::newRow(name) << typed << clipboard << stored << dialled;
        };
        row("a trailing blank", "127.0.0.2 ", "", "", "127.0.0.2");
        row("a leading blank", " 127.0.0.2", "", "", "127.0.0.2");
        row("a line feed", "127.0.0.2\n", "", "", "127.0.0.2");
        row("a carriage return and a line feed", "127.0.0.2\r\n", "", "", "127.0.0.2");
        row("tabs", "\t127.0.0.2\t", "", "", "127.0.0.2");
        row("leading zeros", "127.000.000.002", "", "", "127.0.0.2");
        row("leading zeros are decimal", "127.0.0.010", "", "", "127.0.0.10");
        row("pasted with its line break", "", "127.0.0.3\n", "", "127.0.0.3");
        row("stored with a blank", "", "", "127.0.0.4 ", "127.0.0.4");
        row("stored with leading zeros", "", "", "127.000.000.004", "127.0.0.4");
    }
    void addressesAsUsersPasteThem() {
        QFETCH(QString, typed);
        QFETCH(QString, clipboard);
        QFETCH(QString, stored);
        QFETCH(QString, dialled);
        if (!stored.isEmpty())
            storeLastIp(stored);
        // The braces are needed: with parentheses, FakeHost host(QHostAddress(dialled)) would
        // declare a function with a parameter named dialled, not an object.
        FakeHost host{QHostAddress(dialled)};
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        me.view.setClipboard(sjis(clipboard));
        me.connect(host.port(), sjis(typed));
        QCOMPARE(me.takeLog(), QStringList{dialled + "に接続中..."});
        QCOMPARE(me.chat.hostAddress(), sjis(dialled));
        const auto wire = host.accept();
        QVERIFY(wire && wire->waitFor("jken"));
        QCOMPARE(lastIp(), dialled);
        // The caption names the host and its address only after the "y", so the join has to be
        // completed before the last check.
        wire->send({"v1", "ahost", "aken", "y"});
        QVERIFY(
            waitUntil([&] { return me.view.caption().endsWith(sjis("host(" + dialled + ")でチャット中")); }));
    }

    // A text that is not four decimal numbers from 0 to 255 makes no attempt: the dotted-quad
    // conversion would have made 255.255.255.255 of most of them, and 127.0.0.1 of the short
    // forms, which would reach the fake host below. The log says why, and the window stays idle.
    void aTypoMakesNoAttempt_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char* typed, const char* shown) { QTest::newRow(typed) << typed << shown; };
        for (const char* typo : {"abc", "192.168.1", "1.2.3.400", "127.1", "127.0.0.1 typed", "127.0.0. 1",
                                 "a.b.c.d", "...", "127.0.0.-1", "127.0.0.1234", "1.2.3.4.5", "127.0.0.1\n2"})
            row(typo, typo);
        row(" abc\n", "abc");
        // Blanks count as typed text: they are trimmed to nothing and reported as 「」, and the
        // address in "Last IP" is not used in their place.
        row("   ", "");
    }
    void aTypoMakesNoAttempt() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // The stored address is one the fake host listens on, so a wrong fall back to it would
        // show up as a connection at the accept below.
        storeLastIp(QStringLiteral("127.0.0.1"));
        FakeHost host;
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        me.connect(host.port(), sjis(typed));
        QVERIFY(me.chat.isIdle());
        QCOMPARE(me.takeLog(),
                 QStringList{"「" + shown + "」はＩＰアドレスではありません (例: 192.168.1.10)"});
        QCOMPARE(me.chat.connecting(), 0);
        // The wait gives an attempt started by mistake time to arrive before its absence is taken
        // as the result.
        QVERIFY(!host.accept(200));
        QCOMPARE(lastIp(), QStringLiteral("127.0.0.1"));
        me.connect(host.port()); // and the next connect action runs
        QVERIFY(me.chat.isConnecting());
    }

    // The one check of the addresses the chat dials, and of a host's answer, which must be in the
    // form itself.
    void theAddressCheck_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("dialled");
        QTest::addColumn<bool>("asAnswer");
        QTest::newRow("plain") << QByteArray("192.168.1.10") << QByteArray("192.168.1.10") << true;
        QTest::newRow("zeros and 255s") << QByteArray("0.0.255.255") << QByteArray("0.0.255.255") << true;
        QTest::newRow("blanks") << QByteArray(" 10.0.0.1\r\n") << QByteArray("10.0.0.1") << false;
        QTest::newRow("leading zeros") << QByteArray("010.000.0.01") << QByteArray("10.0.0.1") << false;
        // The value of a part counts, not its length: ten digits that come to 10 are accepted,
        // while the three digits of 256 are not.
        QTest::newRow("many zeros") << QByteArray("0000000010.0.0.1") << QByteArray("10.0.0.1") << false;
        QTest::newRow("256") << QByteArray("10.0.0.256") << QByteArray() << false;
        QTest::newRow("an empty part") << QByteArray("10..0.1") << QByteArray() << false;
        QTest::newRow("a sign") << QByteArray("+10.0.0.1") << QByteArray() << false;
        QTest::newRow("hexadecimal") << QByteArray("0x7f.0.0.1") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
    }
    void theAddressCheck() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, dialled);
        QFETCH(bool, asAnswer);
        // dialableAddress returns an optional. A rejected text becomes an empty array here, to
        // match the empty "dialled" of its row.
        QCOMPARE(TChatWindow::dialableAddress(text).value_or(QByteArray()), dialled);
        QCOMPARE(TChatWindow::isIPv4Address(text), asAnswer);
    }

    void lastIpIsStoredOnlyOnceConnected_data() {
        QTest::addColumn<bool>("hostListens");
        QTest::addColumn<QString>("stored");
        QTest::newRow("connected") << true << "127.0.0.1";
        QTest::newRow("attempt failed") << false << "127.0.0.1 before";
    }
    void lastIpIsStoredOnlyOnceConnected() {
        QFETCH(bool, hostListens);
        QFETCH(QString, stored);
        storeLastIp(QStringLiteral("127.0.0.1 before"));
        FakeHost host;
        ChatHarness me(QStringLiteral("ken"));
        me.connect(hostListens ? host.port() : unusedPort());
        QCOMPARE(lastIp(), QStringLiteral("127.0.0.1 before")); // not while connecting
        // Either outcome ends the wait, so a failed attempt does not have to run into its limit.
        // The test never accepts the connection or sends a "y": the listening socket completes it,
        // and isJoined is true from then on.
        QVERIFY(waitUntil([&] { return me.chat.isJoined() || me.chat.isIdle(); }));
        QCOMPARE(lastIp(), stored);
    }

    // A connect action while an attempt is pending says so and changes nothing else: the focus, the
    // typed text and the attempt stay as they are.
    void aSecondConnectActionWhileConnectingSaysAnAttemptIsUnderWay() {
        FakeHost host;
        ChatHarness me(QStringLiteral("ken"));
        me.connect(host.port());
        me.takeLog();
        // The text differs from the address being dialled, so an action that wrote the address
        // into the input line again would be noticed.
        me.view.setInputText("127.0.0.1 again");
        // The button and the menu command are two ways to the same connect action; each must add
        // the line once and leave the attempt alone.
        me.chat.Button1Click();
        me.chat.mmToServerClick();
        const QString underWay = QStringLiteral(
            "127.0.0.1に接続しようとしているところです。やめるには 接続 → 切断 を選んで下さい");
        QCOMPARE(me.takeLog(), (QStringList{underWay, underWay}));
        QCOMPARE(me.chat.hostAddress(), QByteArray("127.0.0.1"));
        QCOMPARE(me.view.inputText(), QByteArray("127.0.0.1 again"));
        QVERIFY(me.chat.isConnecting());
        const auto wire = host.accept();
        QVERIFY(wire && wire->waitFor("jken"));
        QVERIFY(!host.accept(0)); // one attempt, one connection
    }

#ifndef _WIN32 // the silent listener reads the kernel's queues (TCP_INFO, /proc/net/tcp): Linux's
    // The user's disconnect gives up an attempt to an address that never answers: the log lines
    // of a failed attempt, the window idle at once, and a corrected address can be tried.
    void theUsersDisconnectCancelsAPendingAttempt() {
        SilentListener silent;
        // A listener that answered would let the attempt succeed and the test would prove nothing,
        // so its silence is checked first.
        QVERIFY(silent.isSilent());
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        me.connect(silent.port());
        // Without this wait the disconnect could come before the kernel has an attempt to give up.
        QVERIFY(waitUntil([&] { return silent.pendingAttempts() == 1; })); // the kernel still sends its SYNs
        me.chat.mmDisconnectClick();
        QCOMPARE(me.takeLog(), (QStringList{"127.0.0.1に接続中...", "サーバーが見つかりません。", ""}));
        verifyIdle(me);
        // An idle window is not enough: the socket must be closed too, or the kernel would go on
        // trying to connect.
        QVERIFY(waitUntil([&] { return silent.pendingAttempts() == 0; }));

        FakeHost host;
        const auto wire = me.connectTo(host);
        QVERIFY(wire);
        QVERIFY(me.chat.isJoined());
    }

    // An attempt that nobody answers gives up after the attempt time-out, as a failed attempt.
    void anAttemptThatNobodyAnswersGivesUp() {
        SilentListener silent;
        QVERIFY(silent.isSilent());
        storeLastIp(QStringLiteral("127.0.0.1 before"));
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        constexpr std::chrono::milliseconds timeout{400};
        // The time-out is set before the connect action, so that the attempt is started with it.
        // 400 ms keeps the test short.
        ChatAccess::client(me.chat).setAttemptTimeout(timeout);
        // The clock starts before the attempt, so the time measured is never shorter than the time
        // the attempt really had.
        QElapsedTimer clock;
        clock.start();
        me.connect(silent.port());
        QVERIFY(waitUntil([&] { return silent.pendingAttempts() == 1; }));
        QVERIFY(waitUntil([&] { return me.chat.isIdle(); }, 10000));
        // The lower bound is 400 * 95 / 100 = 380 ms. It shows that the time-out ended the
        // attempt, not an earlier error with the same log lines.
        QVERIFY(clock.elapsed() >= timeout.count() * 95 / 100); // a coarse timer fires up to 5 % early
        QCOMPARE(me.takeLog(), (QStringList{"127.0.0.1に接続中...", "サーバーが見つかりません。", ""}));
        verifyIdle(me);
        QCOMPARE(lastIp(), QStringLiteral("127.0.0.1 before"));
        QVERIFY(waitUntil([&] { return silent.pendingAttempts() == 0; }));
    }
#endif

    void theJoinedStateAndItsCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("hostName");
        QTest::newRow("plain names") << "ken"
                                     << "host";
        QTest::newRow("Japanese names") << "けん"
                                        << "ホスト";
    }
    void theJoinedStateAndItsCaptions() {
        QFETCH(QString, name);
        QFETCH(QString, hostName);
        FakeHost host;
        ChatHarness me(name);
        const auto wire = me.connectTo(host);
        QVERIFY(wire);
        QCOMPARE(wire->messages(), QByteArrayList{"j" + sjis(name)}); // the first and only message
        // Until the join is complete the caption has four blanks and no host. After the "y" it has
        // two blanks on each side of the name, then the host's name and address.
        const QByteArray connected = sjis("みるりん    [" + name + "]");
        QCOMPARE(me.view.caption(), connected);
        QCOMPARE(me.view.applicationTitle(), connected);
        QCOMPARE(me.view.buttonCaption(), sjis(QStringLiteral("送信")));
        QVERIFY(me.view.inputText().isEmpty());
        QVERIFY(!me.view.popupItemVisible(PopupItem::KickUser));
        for (MenuCommand command : {MenuCommand::StartOnServer, MenuCommand::ToServer, MenuCommand::UserName})
            QVERIFY(!me.view.menuEnabled(command));
        // connecting() stays 1 once the connection is made, so it does not tell a pending attempt
        // from a finished one; connected() does.
        QCOMPARE(me.chat.connecting(), 1);
        QCOMPARE(me.chat.connected(), 1);

        wire->send("v1");
        wire->send("a" + sjis(hostName));
        wire->send("a" + sjis(name));
        wire->send("y");
        // The messages are handled as they arrive, so the caption may be compared only after the
        // window has worked through all that was sent.
        QVERIFY(me.caughtUp(*wire));
        const QByteArray chatting = sjis("みるりん  [" + name + "]  " + hostName + "(127.0.0.1)でチャット中");
        QCOMPARE(me.view.caption(), chatting);
        QCOMPARE(me.view.applicationTitle(), chatting);
    }

    void aConnectActionThatFailsBeforeItsAttemptCanRunAgain() {
        // In Qt's INI format %20 stands for the blank in the key, and an unquoted comma separates
        // the entries of a list. The value is read back as "a" and "b", which the store refuses
        // with an AppError.
        config->writeSettingsFile("[General]\nLast%20IP=a, b\n"); // a list, not a text
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        QVERIFY_THROWS_EXCEPTION(AppError, me.chat.Button1Click());
        // The exception leaves the action halfway, so nothing may remain set that would make the
        // next connect action believe an attempt is under way.
        QVERIFY(me.chat.isIdle());
        QVERIFY(me.takeLog().isEmpty());
        FakeHost host;
        me.connect(host.port());
        QCOMPARE(me.takeLog(), QStringList{"127.0.0.1に接続中..."});
        const auto wire = host.accept();
        QVERIFY(wire && wire->waitFor("jken"));
    }

    void aLastIpThatCannotBeStoredIsReportedAndTheChatGoesOn() {
#ifdef _WIN32
        QSKIP("a registry key of one's own takes every value: there is no settings file to block");
#endif
        // A folder where the settings file should be: nothing can be written there.
        QDir().mkpath(config->settingsFile());
        // The reports are collected from before the connection is made, because storing the
        // address, and so the failure, happens as soon as it is up.
        ErrorReports reports;
        FakeHost host;
        ChatHarness me(QStringLiteral("ken"));
        const auto wire = me.connectTo(host);
        QVERIFY(wire);
        // Exactly one report is expected. The failed write must not cost the connection, so the
        // join is carried through to its final caption afterwards.
        QVERIFY(waitUntil([&] { return reports.texts.size() == 1; }));
        QVERIFY(me.chat.isJoined());
        wire->send(JoinSequence);
        QVERIFY(me.caughtUp(*wire));
        QCOMPARE(me.view.caption(), sjis(QStringLiteral("みるりん  [ken]  host(127.0.0.1)でチャット中")));
        // The folder has to go again, or the tests that follow could not have a settings file at
        // that path.
        QDir(config->settingsFile()).removeRecursively();
    }

    void hostingEndsAPendingAttemptFirst() {
        FakeHost host;
        ChatHarness me(QStringLiteral("ken"));
        me.connect(host.port());
        me.takeLog();
        // Port 0 lets the system choose a free port. The one used for connecting is taken by the
        // fake host, so the server could not listen there.
        me.chat.setPort(0);
        me.chat.mmStartOnServerClick();
        QVERIFY(me.chat.isHosting());
        // In Qt a null QString equals an empty one, so this matches the empty line that closes an
        // attempt.
        QCOMPARE(me.takeLog().value(0), QString()); // the attempt's end, before the server's lines
        // The listening socket may have completed the connection before the attempt was dropped,
        // so the fake host still finds one to accept and then sees it close. That late end must
        // not disturb the server now running.
        const auto wire = host.accept();
        QVERIFY(wire && wire->waitForClose());
        QVERIFY(me.chat.isHosting());
        QCOMPARE(me.view.roster(), QByteArrayList{"ken"});
        QCOMPARE(me.chat.connecting(), 0);
        me.chat.mmDisconnectClick();
    }

    void isDottedAddressCountsFullStops_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dotted");
        QTest::newRow("address") << "192.168.1.10" << true;
        // Only the full stops are counted, so letters pass. Whether the parts are numbers from 0
        // to 255 is for dialableAddress to decide.
        QTest::newRow("letters") << "a.b.c.d" << true;
        QTest::newRow("full stops alone") << "..." << true;
        QTest::newRow("three parts") << "1.2.3" << false;
        QTest::newRow("four full stops") << "1.2.3.4." << false;
        QTest::newRow("empty") << "" << false;
        // Counting bytes is enough for CP932: the second byte of a double-byte character is never
        // 2E, the full stop. ア, for example, is 83 41.
        QTest::newRow("double-byte characters") << "ア.イ.ウ.エ" << true;
    }
    void isDottedAddressCountsFullStops() {
        QFETCH(QString, text);
        QFETCH(bool, dotted);
        QCOMPARE(TChatWindow::IsDottedAddress(sjis(text)), dotted);
    }
};

// This main runs the tests under a QCoreApplication: there is an event loop for sockets and
// timers, but no display is needed.
QTEST_GUILESS_MAIN(ClientLifecycleTest)
#include "client_lifecycle_test.moc"
