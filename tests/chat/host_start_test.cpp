// Starting and stopping the host: its log lines, its roster entry 0, the hosting view and the idle
// view it returns to, and what a port that cannot be had leaves behind.
#include "platform/app_error.h"
#include "tests/support/chat_access.h"
#include "tests/support/host_fixture.h"
#include "tests/support/port_blocker.h"
#include "tests/support/temp_config.h"

#include <QHostAddress>
#include <QTest>
#include <memory>

namespace {

// Starts and stops a host and compares the window's trace, log and roster with exact lists. Where
// the trace matters, a test notes its length, acts, and lets tracedSince pick out the lines the
// action added. A start runs the listen handler, which shows the hosting view, and then turns off
// three menus; a stop, or a listen that fails after the handler, has to lead back to the idle
// view. Two tests make the start fail, once before anything is shown and once after.
const QString HostName = QStringLiteral("ホスト");

// The address depends on the machine, so the tests take it from hostAddress() instead of writing
// one down.
QString hostingCaption(const QByteArray& address) {
    return QStringLiteral("みるりん    [ホスト](%1) サーバーで起動中").arg(QString::fromLatin1(address));
}

// The trace lines since the given count, as Unicode text.
QStringList tracedSince(const ChatHarness& h, qsizetype from) {
    // Taking mid() from the old length yields the added lines, or an empty list if there are none.
    // The trace is UTF-8, unlike the roster and captions, which are compared as CP932.
    QStringList lines;
    for (const QByteArray& line : h.recorder.lines.mid(from))
        lines.append(QString::fromUtf8(line));
    return lines;
}

} // namespace

class HostStartTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void startingLogsTheAddressAndShowsTheHostingView() {
        ChatHarness h(HostName);
        // The typed text must be gone after the start. It is set before the trace length is noted,
        // so it cannot add to the compared lines.
        h.view.setInputText("typed before");
        h.takeLog();
        const qsizetype before = h.recorder.lines.size();
        QVERIFY(h.host() != 0);

        const QByteArray address = h.chat.hostAddress();
        QCOMPARE(QHostAddress(QString::fromLatin1(address)).protocol(), QAbstractSocket::IPv4Protocol);
        QCOMPARE(
            h.takeLog(),
            (QStringList{
                QStringLiteral("ＩＰアドレス (%1)でサーバー開始しました。").arg(QString::fromLatin1(address)),
                QStringLiteral("クライアントの接続を待っています。")}));
        // The listen handler's view, then the start action's menus.
        QCOMPARE(tracedSince(h, before),
                 (QStringList{u"roster add ホスト"_qs, u"button 送信"_qs, u"popup pmKickUser shown"_qs,
                              u"caption "_qs + hostingCaption(address),
                              u"title "_qs + hostingCaption(address), u"menu mmStartOnServer off"_qs,
                              u"menu mmToServer off"_qs, u"menu mmUserName off"_qs}));
        QVERIFY(h.chat.isHosting());
        QCOMPARE(h.chat.myIndex(), 0);
        QCOMPARE(h.chat.users().Count(), 1);
        // Select(0) also makes entry 0 the current one, which Socket() and Address() below read.
        // The host's entry has no socket and an empty address.
        QCOMPARE(h.chat.users().Select(0).Name(), sjis(HostName));
        QCOMPARE(h.chat.users().Socket(), nullptr);
        QCOMPARE(h.chat.users().Address(), QByteArray());
        QVERIFY(h.view.inputText().isEmpty());
    }

    void stoppingWithParticipantsClearsTheRosterWithoutDepartures() {
        HostFixture f;
        RawPeer* a = f.join(u"さくら"_qs);
        RawPeer* b = f.join(u"もも"_qs);
        QVERIFY(a && b);
        const QByteArray address = f.host.chat.hostAddress();
        f.host.takeLog();
        const qsizetype before = f.host.recorder.lines.size();

        f.host.chat.mmDisconnectClick();

        QCOMPARE(f.host.takeLog(), (QStringList{u"サーバーを閉じました"_qs, QString()}));
        QCOMPARE(tracedSince(f.host, before),
                 (QStringList{u"roster clear"_qs, u"menu mmStartOnServer on"_qs, u"menu mmToServer on"_qs,
                              u"menu mmUserName on"_qs, u"autopopup off"_qs, u"button 接続"_qs,
                              u"caption みるりん"_qs, u"title みるりん"_qs}));
        QVERIFY(f.host.chat.isIdle());
        QCOMPARE(f.host.chat.users().Count(), 0);
        QCOMPARE(f.host.chat.chatServer().connectionCount(), 0);
        // The address outlasts the stop, although the roster and the connections are emptied.
        QCOMPARE(f.host.chat.hostAddress(), address);
        // Waiting for the close first makes the empty lists below conclusive: after it no late "d"
        // can arrive.
        QVERIFY(a->waitForClose());
        QVERIFY(b->waitForClose());
        QVERIFY(a->take().isEmpty()); // no "d" on the way out
        QVERIFY(b->take().isEmpty());
    }

    void startingAgainBuildsTheRosterAnew() {
        HostFixture f;
        QVERIFY(f.join(u"さくら"_qs));
        QVERIFY(f.join(u"もも"_qs));
        f.host.chat.mmDisconnectClick();
        f.port = f.host.host();
        QVERIFY(f.port != 0);
        QCOMPARE(f.host.view.roster(), QByteArrayList{sjis(HostName)});
        QCOMPARE(f.host.chat.users().Count(), 1);
        QCOMPARE(f.host.chat.myIndex(), 0);

        // This peer is connected directly instead of through the fixture, so the test can compare
        // the sequence from the greeting "v1" on. The names of the first session must not appear
        // in it.
        std::unique_ptr<RawPeer> newcomer = RawPeer::connectTo(f.port);
        QVERIFY(newcomer);
        newcomer->send("j" + sjis(u"なな"_qs));
        QVERIFY(newcomer->waitFor("y"));
        QCOMPARE(newcomer->messages(),
                 (QByteArrayList{"v1", "a" + sjis(HostName), "a" + sjis(u"なな"_qs), "y"}));
    }

    void aTakenPortLeavesTheWindowIdle() {
        QTcpServer other;
        // Port 0 lets the system choose a free port. The server keeps it until the test ends, so
        // the host's start on the same port has to fail.
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        ChatHarness h(HostName);
        h.takeLog();
        const qsizetype before = h.recorder.lines.size();
        h.chat.setPort(other.serverPort());
        QVERIFY_THROWS_EXCEPTION(AppError, h.chat.mmStartOnServerClick());
        QVERIFY(h.chat.isIdle());
        QVERIFY(h.takeLog().isEmpty());
        QVERIFY(tracedSince(h, before).isEmpty());
        QCOMPARE(h.chat.users().Count(), 0);
    }

    void listeningThatFailsAfterTheListenHandlerReturnsToTheIdleView() {
#ifdef _WIN32
        QSKIP("Windows gives a bound port to one socket alone (SO_EXCLUSIVEADDRUSE): a listen that "
              "fails after its bind cannot be staged there");
#endif
        PortBlocker other;
        ChatHarness h(HostName);
        h.chat.setPort(other.port());
        // The port is free while binding; the other socket takes it before the host listens.
        const auto listen = ChatAccess::server(h.chat).onListen;
        // The replacement runs the real handler first, so the hosting view is already shown when
        // the other socket takes the port and the listen fails. It holds references to listen and
        // other, which must outlive it.
        ChatAccess::server(h.chat).onListen = [&] {
            listen();
            other.listen();
        };
        QVERIFY_THROWS_EXCEPTION(AppError, h.chat.mmStartOnServerClick());
        QVERIFY(h.chat.isIdle());
        QCOMPARE(h.chat.users().Count(), 0);
        QVERIFY(h.view.roster().isEmpty());
        QCOMPARE(h.view.buttonCaption(), sjis(u"接続"_qs));
        QCOMPARE(h.view.caption(), sjis(u"みるりん"_qs));
        QCOMPARE(h.view.applicationTitle(), sjis(u"みるりん"_qs));
        // These are the three menus that a start turns off.
        for (MenuCommand command : {MenuCommand::StartOnServer, MenuCommand::ToServer, MenuCommand::UserName})
            QVERIFY(h.view.menuEnabled(command));

        // The real handler has to be back before the next start, or the other socket would try to
        // take the port again.
        ChatAccess::server(h.chat).onListen = listen;
        other.release();
        h.chat.mmStartOnServerClick(); // a later start goes through as usual
        QVERIFY(h.chat.isHosting());
        QCOMPARE(h.view.roster(), QByteArrayList{sjis(HostName)});
    }
};

QTEST_GUILESS_MAIN(HostStartTest)
#include "host_start_test.moc"
