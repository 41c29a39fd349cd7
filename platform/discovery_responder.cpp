#include "discovery_responder.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

DiscoveryResponder::DiscoveryResponder() { clock.start(); }

DiscoveryResponder::~DiscoveryResponder() { close(); }

bool DiscoveryResponder::open(quint16 port) {
    close();
    error.clear();
    socket = new QUdpSocket(this);
    connect(socket, &QUdpSocket::readyRead, this, &DiscoveryResponder::onReadable);
    if (socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress))
        return true;
    error = socket->errorString();
    close();
    return false;
}

void DiscoveryResponder::close() { discovery::closeSocket(socket, this); }

bool DiscoveryResponder::isOpen() const { return socket != nullptr; }

void DiscoveryResponder::onReadable() {
    for (int n = 0; n < DatagramsPerNotice && socket && socket->hasPendingDatagrams(); ++n) {
        // One byte more than a query: a longer datagram arrives cut, and its size gives it away.
        const QNetworkDatagram datagram = socket->receiveDatagram(discovery::QuerySize + 1);
        answer(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void DiscoveryResponder::answer(QByteArrayView datagram, const QHostAddress& sender, quint16 senderPort) {
    const std::optional<quint32> token = discovery::parseQuery(datagram);
    if (!token || senderPort == 0)
        return;
    bool isIpv4 = false;
    const quint32 address = sender.toIPv4Address(&isIpv4);
    // A sender that is a broadcast or multicast address is forged: the answer would go to many.
    if (!isIpv4 || sender.isMulticast() || address == 0 || isBroadcastSender(address))
        return;
    const std::optional<discovery::Announcement> host = announcement ? announcement() : std::nullopt;
    if (!host || !limiter.allow(address, senderPort, clock.elapsed()))
        return;
    socket->writeDatagram(discovery::encodeAnswer(*token, *host), sender, senderPort);
}

// 255.255.255.255, and each local network's broadcast address and its network address (which
// older systems took for a broadcast too).
bool DiscoveryResponder::isBroadcastSender(quint32 address) {
    if (address == 0xFFFFFFFF)
        return true;
    if (clock.elapsed() - broadcastsReadAt >= BroadcastsRefreshMs) {
        broadcastsReadAt = clock.elapsed();
        broadcasts.clear();
        for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry& entry : ni.addressEntries()) {
                const quint32 netmask = entry.netmask().toIPv4Address();
                // A network of one or two addresses has no broadcast address of its own.
                if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || netmask >= 0xFFFFFFFE)
                    continue;
                const quint32 network = entry.ip().toIPv4Address() & netmask;
                broadcasts << network << (network | ~netmask);
            }
    }
    return broadcasts.contains(address);
}
