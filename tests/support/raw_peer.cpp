#include "raw_peer.h"

#include "wait_for.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUdpSocket>

#include "platform/socket_system.h"

#ifdef _WIN32
constexpr int SHUT_WR = SD_SEND;
#endif

std::unique_ptr<RawPeer> RawPeer::connectTo(quint16 port) {
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(FactWaitMs)) {
        delete socket;
        return nullptr;
    }
    return std::make_unique<RawPeer>(socket);
}

RawPeer::RawPeer(QTcpSocket* s) : socket(s) {
    connect(socket.get(), &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
    onReadyRead();
}

QByteArray onTheWire(const QByteArrayList& texts) {
    QByteArray bytes;
    for (const QByteArray& text : texts)
        bytes += text + '\0';
    return bytes;
}

namespace {

// The first of the ports the kernel hands out to connections of its own choosing.
quint16 firstEphemeralPort() {
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    const quint16 first =
        range.open(QIODevice::ReadOnly) ? range.readAll().simplified().split(' ').value(0).toUShort() : 0;
    return first > 0 ? first : 32768;
}

bool isFree(quint16 port) {
    QTcpServer tcp;
    QUdpSocket udp;
    return tcp.listen(QHostAddress::AnyIPv4, port) &&
           udp.bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DontShareAddress);
}

} // namespace

// Below the ephemeral ports: every connection of every program on the machine takes one of
// those as its own port, so a port among them that was free a moment ago is often taken by the
// time the test's program binds it. Below them only a program that asks for the very number can.
// Free for TCP and for UDP, where a host answers discovery queries on the same number.
quint16 unusedPort() {
    constexpr quint16 Lowest = 20000;
    constexpr int Tries = 100;
    const quint16 end = firstEphemeralPort();
    for (int i = 0; i < Tries && end > Lowest; ++i) {
        const auto port = quint16(QRandomGenerator::global()->bounded(Lowest, end));
        if (isFree(port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void RawPeer::sendRaw(const QByteArray& bytes) {
    socket->write(bytes);
    socket->flush();
}

void RawPeer::onReadyRead() {
    tail += socket->readAll();
    for (qsizetype nul; (nul = tail.indexOf('\0')) >= 0;) {
        received.append(tail.left(nul));
        tail.remove(0, nul + 1);
    }
}

bool RawPeer::waitForMessages(qsizetype count, int timeoutMs) {
    return waitUntil([&] { return received.size() >= count; }, timeoutMs);
}

bool RawPeer::waitFor(const QByteArray& text, int timeoutMs) { return waitForEntry(received, taken, text, timeoutMs); }

bool RawPeer::waitForClose(int timeoutMs) {
    return waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

QByteArrayList RawPeer::takeThrough(const QByteArray& last, int timeoutMs) {
    qsizetype at = taken;
    if (!waitForEntry(received, at, last, timeoutMs))
        return {};
    QByteArrayList fresh = received.mid(taken, at - taken);
    taken = at;
    return fresh;
}

QByteArrayList RawPeer::take() {
    QByteArrayList fresh = received.mid(taken);
    taken = received.size();
    return fresh;
}

void RawPeer::stopReading() {
    disconnect(socket.get(), &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
    socket->setReadBufferSize(1);
}

void RawPeer::reset() {
    // A zero linger time turns the close into a reset.
    const linger now{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now),
                 sizeof now);
    socket->abort();
}

void RawPeer::shutdownWrite() { ::shutdown(int(socket->socketDescriptor()), SHUT_WR); }

FakeHost::FakeHost(const QHostAddress& address) { server.listen(address, 0); }

std::unique_ptr<RawPeer> FakeHost::accept(int timeoutMs) {
    if (!server.hasPendingConnections() && !server.waitForNewConnection(timeoutMs))
        return nullptr;
    QTcpSocket* socket = server.nextPendingConnection();
    socket->setParent(nullptr);
    return std::make_unique<RawPeer>(socket);
}
