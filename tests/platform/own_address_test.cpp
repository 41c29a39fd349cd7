// Which address the host announces, as a choice over interfaces and the host-name resolution.
#include "platform/own_address.h"

#include <QTest>

using own_address::Interface;

namespace {

// The interface flags are positional: this builder, like loopback(), sets the first two and clears
// the third, which dialUp() sets for a point-to-point link.
Interface lan(const char* address) { return {true, true, false, {QHostAddress(QString::fromLatin1(address))}}; }
Interface loopback() { return {true, true, false, {QHostAddress::LocalHost}}; }
// The second flag comes from the caller, so a link that exists but is not yet running differs from
// a working one in that flag alone.
Interface dialUp(const char* address, bool running = true) {
    return {true, running, true, {QHostAddress(QString::fromLatin1(address))}};
}
// Keeps the order given, because the choice depends on which IPv4 address comes first.
QList<QHostAddress> resolved(std::initializer_list<const char*> addresses) {
    QList<QHostAddress> list;
    for (const char* a : addresses)
        list.append(QHostAddress(QString::fromLatin1(a)));
    return list;
}

} // namespace

// Each row of choice_data() supplies a made-up interface list and resolution list, and choice()
// hands both to own_address::choose(). The result therefore doesn't depend on the network of the
// machine running the test.
class OwnAddressTest : public QObject {
    Q_OBJECT
private slots:
    void choice_data() {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<QList<QHostAddress>>("resolution");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("resolution gives a LAN address")
            << QList<Interface>{loopback(), lan("10.0.0.5")} << resolved({"10.0.0.5"}) << QByteArray("10.0.0.5");
        QTest::newRow("first IPv4 of the resolution")
            << QList<Interface>{} << resolved({"::1", "10.0.0.7", "10.0.0.8"}) << QByteArray("10.0.0.7");
        QTest::newRow("loopback-only resolution yields to an interface")
            << QList<Interface>{loopback(), lan("192.168.1.20")} << resolved({"127.0.1.1"})
            << QByteArray("192.168.1.20");
        // Same address as in the row before, but with the flags cleared, which lan() can't
        // express. With no usable interface left, the loopback resolution is announced after all.
        QTest::newRow("a down interface does not count")
            << QList<Interface>{loopback(), {false, false, false, {QHostAddress(QStringLiteral("192.168.1.20"))}}}
            << resolved({"127.0.1.1"}) << QByteArray("127.0.1.1");
        QTest::newRow("nothing but loopback announces the resolution")
            << QList<Interface>{loopback()} << resolved({"127.0.1.1"}) << QByteArray("127.0.1.1");
        // The link wins although it is listed last and the resolution already gives a usable LAN
        // address.
        QTest::newRow("a running point-to-point link decides")
            << QList<Interface>{lan("192.168.1.20"), dialUp("203.0.113.9")} << resolved({"192.168.1.20"})
            << QByteArray("203.0.113.9");
        QTest::newRow("a point-to-point link not yet running does not")
            << QList<Interface>{lan("192.168.1.20"), dialUp("203.0.113.9", false)} << resolved({"192.168.1.20"})
            << QByteArray("192.168.1.20");
        // A machine whose name no hosts file holds (a fresh debootstrap image, a renamed server).
        QTest::newRow("failed resolution yields to an interface")
            << QList<Interface>{loopback(), lan("192.168.1.20")} << QList<QHostAddress>{}
            << QByteArray("192.168.1.20");
        QTest::newRow("IPv6-only resolution yields to an interface")
            << QList<Interface>{lan("192.168.1.20")} << resolved({"fe80::1"}) << QByteArray("192.168.1.20");
        // An empty result stands for no address. QCOMPARE holds a null and an empty QByteArray
        // equal, so either passes.
        QTest::newRow("failed resolution and nothing but loopback finds nothing")
            << QList<Interface>{loopback()} << QList<QHostAddress>{} << QByteArray();
    }
    void choice() {
        QFETCH(QList<Interface>, interfaces);
        QFETCH(QList<QHostAddress>, resolution);
        QFETCH(QByteArray, expected);
        QCOMPARE(own_address::choose(interfaces, resolution), expected);
    }
};

QTEST_GUILESS_MAIN(OwnAddressTest)
#include "own_address_test.moc"
