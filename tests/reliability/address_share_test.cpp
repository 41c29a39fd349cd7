// One address cannot lock everybody else out. 1,251 connections from 127.0.0.2, each sending "j"
// eight times, would fill the whole roster of 10,000; the host keeps that address to its share of
// connections and entries, logs each limit once, and a newcomer from another address joins. When
// the crowd resets its connections, its entries go within seconds, without a line sent to them.
#include "chat/roster_caps.h"
#include "platform/app_error.h"
#include "platform/server_socket.h"
#include "tests/support/chat_harness.h"
#include "tests/support/crowd.h"
#include "tests/support/process_resources.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

namespace {

constexpr int Attackers = 1251;
// Entries of one address, as the host's dispatch caps them.
constexpr int EntriesPerAddress = roster_caps::EntriesPerAddress;
constexpr int ResetGoneWithinMs = 5000;

} // namespace

class AddressShareTest : public QObject {
    Q_OBJECT
private slots:
    void oneAddressCannotLockEverybodyOut() {
        if (!descriptorsFor(2 * Attackers))
            QSKIP("too few descriptors for the crowd");
        QStringList reports;
        app_error::setReporter([&](const QString& text) { reports.append(text); });
        TempConfig config;
        ChatHarness host(u"ホスト"_qs), newcomer(u"あと"_qs);
        const quint16 port = host.host();
        QVERIFY(port);

        Crowd crowd("127.0.0.2", port, Attackers);
        QCOMPARE(crowd.size(), Attackers);
        // Those past the address's share of connections are closed as they are accepted.
        QVERIFY(
            waitUntil([&] { return crowd.drain() == Attackers - ServerSocket::MaxConnectionsPerAddress; }));
        crowd.sendAll(onTheWire(QByteArrayList(8, "jn")));
        QVERIFY(waitUntil([&] {
            crowd.drain();
            return host.chat.users().Count() == 1 + EntriesPerAddress;
        }));
        // The connections that found the share taken were refused and ended; the first 125 stay.
        const int inside = EntriesPerAddress / 8;
        QVERIFY(waitUntil([&] { return crowd.drain() == Attackers - inside; }));
        QCOMPARE(host.chat.users().Count(), 1 + EntriesPerAddress);
        QCOMPARE(
            host.log().count(sjis(
                u"接続の制限: 1つのアドレスからの接続は256本までです。127.0.0.2 からのそれ以上の接続は切ります"_qs)),
            1);
        QCOMPARE(
            host.log().count(sjis(
                u"参加の制限: 1つのアドレスから参加できるのは1000人までです。127.0.0.2 からの新しい参加は断ります"_qs)),
            1);

        QElapsedTimer joining;
        joining.start();
        QVERIFY(newcomer.join(port));
        qInfo("newcomer joined in %lld ms beside %d entries of one address", joining.elapsed(),
              EntriesPerAddress);
        QCOMPARE(newcomer.view.roster(), host.view.roster());

        // A reset connection is found at once, though nothing is sent to it.
        QElapsedTimer gone;
        gone.start();
        crowd.resetAll();
        QVERIFY(waitUntil([&] { return host.chat.users().Count() == 2; }, ResetGoneWithinMs));
        qInfo("the reset crowd's entries were gone after %lld ms", gone.elapsed());
        QVERIFY(waitUntil([&] { return host.chat.chatServer().connectionCount() == 1; }));
        host.say(u"marker"_qs);
        QVERIFY(newcomer.waitForLog(u"[ホスト] : marker"_qs));
        QCOMPARE(newcomer.view.roster(), host.view.roster());
        QCOMPARE(reports, QStringList());
    }
};

QTEST_GUILESS_MAIN(AddressShareTest)
#include "address_share_test.moc"
