// A stand-in for a peer on the network, run by lan_test.sh inside one of its network namespaces:
// sends datagrams of one kind to a host's discovery port and counts what comes back.
//   discovery_probe ADDRESS PORT KIND COUNT
// KIND: query (well-formed), short, long, oversized, magic, version, padding, answer, empty.
// Prints "answers N": the datagrams that came back within a second and a half of the last send.
#include "platform/chat_port.h"
#include "platform/discovery.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <cstdio>
#include <optional>

namespace {

// Oversized: far more than any query, in one datagram.
constexpr int OversizedBytes = 8000;
// How long answers are counted: the host's answer window and some.
constexpr int WaitMs = 1500;

std::optional<QByteArray> datagramOf(const QString& kind) {
    QByteArray query = discovery::encodeQuery(0x12345678);
    if (kind == u"query")
        return query;
    if (kind == u"short")
        return query.chopped(1);
    if (kind == u"long")
        return query + '\0';
    if (kind == u"oversized")
        return query + QByteArray(OversizedBytes, '\0');
    if (kind == u"magic")
        return query.replace(0, 4, "MIRO");
    if (kind == u"version")
        return query.replace(4, 1, "\x02");
    if (kind == u"padding")
        return query.replace(discovery::QuerySize - 1, 1, "x");
    if (kind == u"answer")
        return discovery::encodeAnswer(0x12345678, {ChatPort, 1, 0xC6120001, "forged"});
    if (kind == u"empty")
        return QByteArray();
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const std::optional<QByteArray> datagram = args.size() == 5 ? datagramOf(args[3]) : std::nullopt;
    if (!datagram) {
        std::fputs("usage: discovery_probe ADDRESS PORT KIND COUNT\n", stderr);
        return 2;
    }
    const QHostAddress address(args[1]);
    const quint16 port = quint16(args[2].toUInt());
    const int count = args[4].toInt();

    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, 0))
        return 1;
    int answers = 0;
    QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            ++answers;
        }
    });
    for (int i = 0; i < count; ++i)
        socket.writeDatagram(*datagram, address, port);
    QTimer::singleShot(WaitMs, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("answers %d\n", answers);
    return 0;
}
