// A registration that the event source's system refuses (epoll_ctl, or a notifier that cannot be
// made), injected where the components register: a connection that cannot be watched ends as a
// receive error with the code, logged like any, and the chat goes on; a listening socket that
// cannot be watched fails the start with the application's error report.
#include "platform/socket_events.h"
#include "tests/support/chat_harness.h"
#include "tests/support/error_reports.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTest>

#include <cerrno>

class SocketRegistrationTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void cleanup() { socket_events::failRegistrations(0, 0); }

    void aHostsConnectionThatCannotBeWatchedEnds() {
        ErrorReports reports;
        ChatHarness host(QStringLiteral("ホスト"));
        const quint16 port = host.host();
        QVERIFY(port);
        host.takeLog();
        socket_events::failRegistrations(ENOMEM);
        std::unique_ptr<RawPeer> refused = RawPeer::connectTo(port);
        QVERIFY(refused);
        QVERIFY(host.waitForLog(QStringLiteral("Client Receive Error.")));
        QVERIFY(refused->waitForClose());
        QVERIFY(waitUntil([&] { return host.chat.chatServer().connectionCount() == 0; }));
        // The host goes on: the next newcomer is greeted and joins.
        std::unique_ptr<RawPeer> next = RawPeer::connectTo(port);
        QVERIFY(next && next->waitFor("v1"));
        next->send("jamy");
        QVERIFY(next->waitFor("y"));
        QCOMPARE(host.takeLog(), (QStringList{"Client Receive Error.", "<amy> が参加します"}));
        QCOMPARE(reports.texts, QStringList());
    }

    void aParticipantsAttemptThatCannotBeWatchedEnds() {
        ErrorReports reports;
        FakeHost fake;
        ChatHarness me(QStringLiteral("ken"));
        me.takeLog();
        socket_events::failRegistrations(ENOMEM);
        me.connect(fake.port());
        QVERIFY(waitUntil([&] { return me.chat.isIdle(); }));
        QCOMPARE(me.takeLog(), (QStringList{"127.0.0.1に接続中...", "Receive Error.", ""}));
        QCOMPARE(reports.texts, QStringList());
        // The kernel had made the connection; the participant closed it.
        const auto first = fake.accept();
        QVERIFY(first && first->waitForClose());
        // The next connect action connects.
        me.connect(fake.port());
        const auto wire = fake.accept();
        QVERIFY(wire && wire->waitFor("jken"));
    }

    void aListeningSocketThatCannotBeWatchedFailsTheStart() {
        ChatHarness host(QStringLiteral("ホスト"));
        host.takeLog();
        socket_events::failRegistrations(ENOMEM);
        QString reported;
        try {
            host.host();
        } catch (const AppError& error) {
            reported = error.text();
        }
        QVERIFY2(reported.contains(QStringLiteral("(%1)").arg(ENOMEM)), qPrintable(reported));
        QVERIFY(!host.chat.isHosting());
        QVERIFY(host.view.roster().isEmpty());
        QCOMPARE(host.view.caption(), sjis(QStringLiteral("みるりん")));
        // Nothing of it is left: the next start listens.
        QVERIFY(host.host());
        QVERIFY(RawPeer::connectTo(host.chat.chatServer().boundPort())->waitFor("v1"));
    }
};

QTEST_GUILESS_MAIN(SocketRegistrationTest)
#include "socket_registration_test.moc"
