// A host answers discovery queries while hosting, when "Discoverable" allows it, with what its
// chat state says; nothing that arrives on the discovery socket reaches the chat. Every query of
// this test goes to 127.0.0.1 only, never to a broadcast address.
#include "platform/app_error.h"
#include "platform/chat_port.h"
#include "platform/discovery_query.h"
#include "platform/settings_store.h"
#include "tests/support/chat_harness.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QNetworkDatagram>
#include <QTest>
#include <QUdpSocket>

namespace {

const QList<QHostAddress> Loopback{QHostAddress(QHostAddress::LocalHost)};

// The hosts that answer a query to 127.0.0.1 on port: at once when one answers, else after the
// whole answer window.
QList<FoundHost> ask(quint16 port) {
    DiscoveryQuery query;
    bool finished = false;
    query.onFinished = [&finished] { finished = true; };
    if (!query.start(Loopback, port))
        return {};
    // Either way the caller looks at the list.
    static_cast<void>(waitUntil([&] { return finished || !query.hosts().isEmpty(); }, 3000));
    return query.hosts();
}

} // namespace

class DiscoveryHostingTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void init() { config->removeSettingsFile(); }

    void theAnswerSaysWhatTheChatStateSays() {
        ChatHarness alice(QStringLiteral("alice"));
        const quint16 port = alice.host();
        QVERIFY(port);
        QList<FoundHost> hosts = ask(port);
        QCOMPARE(hosts.size(), 1);
        QCOMPARE(hosts[0].address, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(hosts[0].port, port);
        QCOMPARE(hosts[0].participants, 1);
        QCOMPARE(hosts[0].name, QByteArray("alice"));
        QCOMPARE(hosts[0].announced, QHostAddress(QString::fromLatin1(alice.chat.hostAddress())));

        ChatHarness bob(QStringLiteral("bob"));
        QVERIFY(bob.join(port));
        hosts = ask(port);
        QCOMPARE(hosts.size(), 1);
        QCOMPARE(hosts[0].participants, 2);
    }

    void notDiscoverableIsSilentAndTheChoiceActsAtOnce() {
        config->writeSettingsFile("[General]\nDiscoverable=false\n");
        ChatHarness alice(QStringLiteral("alice"));
        const quint16 port = alice.host();
        QVERIFY(port);
        QVERIFY(ask(port).isEmpty());

        alice.chat.setDiscoverable(true);
        QCOMPARE(ask(port).size(), 1);
        QVERIFY(settings_store::readDiscoverable());

        alice.chat.setDiscoverable(false);
        QVERIFY(ask(port).isEmpty());
        QCOMPARE(settings_store::read(QString::fromLatin1(settings_store::Discoverable)), QByteArray("false"));
        QVERIFY(alice.chat.isHosting());
    }

    void silentOnceHostingStops() {
        ChatHarness alice(QStringLiteral("alice"));
        const quint16 port = alice.host();
        QVERIFY(port);
        alice.chat.mmDisconnectClick();
        QVERIFY(ask(port).isEmpty());
        QUdpSocket again; // the port is given back
        QVERIFY(again.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress));
    }

    // A UDP port that another program holds, whose TCP port of the same number is free: the
    // start's own bind decides, and another UDP port is taken while the TCP one is taken too.
    void aTakenUdpPortOnlyMeansNotDiscoverable() {
        constexpr int Tries = 20;
        ChatHarness alice(QStringLiteral("alice"));
        QUdpSocket taken;
        quint16 port = 0;
        QStringList log;
        for (int i = 0; i < Tries && !alice.chat.isHosting(); ++i) {
            taken.close();
            QVERIFY(taken.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
            port = taken.localPort();
            alice.takeLog();
            alice.chat.setPort(port);
            try {
                alice.chat.mmStartOnServerClick();
            } catch (const AppError&) { // the TCP port of that number is taken as well
            }
            log = alice.takeLog();
        }
        if (!alice.chat.isHosting())
            QSKIP("the TCP port of the same number as a free UDP port was taken every time");
        const QStringList notes = log.filter(QStringLiteral("UDP ポート %1").arg(port));
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].startsWith(QStringLiteral("他の人から見えるようにできません")), qPrintable(notes[0]));
        QCOMPARE(log.last(), notes[0]);
        ChatHarness bob(QStringLiteral("bob"));
        QVERIFY(bob.join(port));
    }

    void strayDatagrams_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a chat message") << QByteArray("[bob] : hello", 14);
        QTest::newRow("an answer") << discovery::encodeAnswer(1, {ChatPort, 1, 0x7F000001, "forged"});
        QTest::newRow("a query one byte short") << discovery::encodeQuery(1).chopped(1);
        QTest::newRow("oversized") << discovery::encodeQuery(1) + QByteArray(8000, '\0');
    }
    void strayDatagrams() {
        QFETCH(QByteArray, datagram);
        ChatHarness alice(QStringLiteral("alice"));
        const quint16 port = alice.host();
        QVERIFY(port);
        alice.takeLog();
        QUdpSocket stray;
        QVERIFY(stray.bind(QHostAddress::LocalHost, 0));
        for (int i = 0; i < 3; ++i)
            stray.writeDatagram(datagram, QHostAddress::LocalHost, port);
        QCOMPARE(ask(port).size(), 1); // handled after the stray ones, and still answered
        QVERIFY(!stray.hasPendingDatagrams());
        QCOMPARE(alice.takeLog(), QStringList());
        QCOMPARE(alice.chat.users().Count(), 1);
    }
};

QTEST_GUILESS_MAIN(DiscoveryHostingTest)
#include "hosting_test.moc"
