#include "discovery_query.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QUdpSocket>

DiscoveryQuery::DiscoveryQuery() {
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &DiscoveryQuery::finish);
}

DiscoveryQuery::~DiscoveryQuery() { closeSocket(); }

bool DiscoveryQuery::start(const QList<QHostAddress>& targets, quint16 queryPort) {
    closeSocket();
    found.clear();
    port = queryPort;
    // A fresh token per query: a late answer to an earlier one is not taken for this one.
    token = QRandomGenerator::global()->generate();
    timer.start(AnswerWindowMs);
    socket = new QUdpSocket(this);
    connect(socket, &QUdpSocket::readyRead, this, &DiscoveryQuery::onReadable);
    if (!socket->bind(QHostAddress::AnyIPv4, 0))
        return false;
    const QByteArray query = discovery::encodeQuery(token);
    bool sent = false;
    for (const QHostAddress& target : targets)
        sent = socket->writeDatagram(query, target, port) == query.size() || sent;
    return sent;
}

void DiscoveryQuery::onReadable() {
    for (int n = 0; n < DatagramsPerNotice && socket && socket->hasPendingDatagrams(); ++n) {
        // One byte more than an answer can have: a longer datagram arrives cut and is dropped.
        const QNetworkDatagram datagram = socket->receiveDatagram(discovery::MaxAnswerSize + 1);
        take(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void DiscoveryQuery::take(QByteArrayView datagram, const QHostAddress& sender, quint16 senderPort) {
    const std::optional<discovery::Answer> answer = discovery::parseAnswer(datagram);
    // An answer comes from the port the query went to, with the query's token.
    if (!answer || answer->token != token || senderPort != port)
        return;
    const FoundHost host{QHostAddress(sender.toIPv4Address()), QHostAddress(answer->host.address),
                         answer->host.tcpPort, answer->host.participants, answer->host.name};
    for (FoundHost& known : found)
        if (known.address == host.address)
            return compare(known, host); // the same host, reached through another target
    if (found.size() >= MaxHosts)
        return;
    found.append(host);
    if (onFound)
        onFound(found.last());
}

// The participants may change between two answers; nothing else of a host does.
void DiscoveryQuery::compare(FoundHost& known, const FoundHost& again) {
    known.participants = again.participants;
    if (known.conflicting ||
        (known.port == again.port && known.name == again.name && known.announced == again.announced))
        return;
    known.conflicting = true;
    if (onConflicting)
        onConflicting(known);
}

void DiscoveryQuery::finish() {
    closeSocket();
    if (onFinished)
        onFinished();
}

void DiscoveryQuery::closeSocket() {
    timer.stop();
    discovery::closeSocket(socket, this);
}
