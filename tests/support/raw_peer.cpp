#include "raw_peer.h"

#include "wait_for.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

std::unique_ptr<RawPeer> RawPeer::connectTo(quint16 port) {
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000)) {
        delete socket;
        return nullptr;
    }
    return std::make_unique<RawPeer>(socket);
}

RawPeer::RawPeer(QTcpSocket* s) : socket(s) {
    connect(socket.get(), &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
    onReadyRead();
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
    QDeadlineTimer deadline(timeoutMs);
    while (received.size() < count && !deadline.hasExpired())
        QTest::qWait(5);
    return received.size() >= count;
}

bool RawPeer::waitFor(const QByteArray& text, int timeoutMs) { return waitForEntry(received, taken, text, timeoutMs); }

bool RawPeer::waitForClose(int timeoutMs) {
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return true;
    QSignalSpy closed(socket.get(), &QTcpSocket::disconnected);
    return closed.wait(timeoutMs) || socket->state() == QAbstractSocket::UnconnectedState;
}

bool RawPeer::staysQuiet(int ms) {
    const qsizetype before = received.size();
    QTest::qWait(ms);
    return received.size() == before;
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

FakeHost::FakeHost() { server.listen(QHostAddress::LocalHost, 0); }

std::unique_ptr<RawPeer> FakeHost::accept(int timeoutMs) {
    if (!server.hasPendingConnections() && !server.waitForNewConnection(timeoutMs))
        return nullptr;
    QTcpSocket* socket = server.nextPendingConnection();
    socket->setParent(nullptr);
    return std::make_unique<RawPeer>(socket);
}
