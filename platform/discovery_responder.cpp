#include "discovery_responder.h"

#include <QNetworkDatagram>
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
    if (!isIpv4 || sender.isMulticast() || sender == QHostAddress(QHostAddress::Broadcast) || address == 0)
        return;
    const std::optional<discovery::Announcement> host = announcement ? announcement() : std::nullopt;
    if (!host || !limiter.allow(address, clock.elapsed()))
        return;
    socket->writeDatagram(discovery::encodeAnswer(*token, *host), sender, senderPort);
}
