// A peer that speaks the wire format by hand: it sends exactly the bytes it is given and keeps
// every message it receives, cut at NUL. Used as a participant against the host, or accepted by
// a FakeHost as the host side against a participant.
#pragma once

#include "wait_for.h"

#include <QByteArrayList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

// Messages, each followed by its NUL, as they travel.
QByteArray onTheWire(const QByteArrayList& texts);
// A port on which nothing listens, TCP or UDP (it was free a moment ago), below the ports the
// kernel hands out to connections, so that it stays free for the test's program.
quint16 unusedPort();

class RawPeer : public QObject {
public:
    // Connects to 127.0.0.1:port and waits until connected.
    static std::unique_ptr<RawPeer> connectTo(quint16 port);
    explicit RawPeer(QTcpSocket* socket); // takes the socket over

    void send(const QByteArray& text) { sendRaw(text + '\0'); } // one message and its NUL
    void send(const QByteArrayList& texts) { sendRaw(onTheWire(texts)); } // messages in one write
    void sendRaw(const QByteArray& bytes);

    // Waits until at least count messages have arrived in all; false on time-out.
    bool waitForMessages(qsizetype count, int timeoutMs = FactWaitMs);
    // Waits until a message equal to text arrives (after those already taken); false on time-out.
    bool waitFor(const QByteArray& text, int timeoutMs = FactWaitMs);
    // Waits until the other side closes the connection.
    bool waitForClose(int timeoutMs = FactWaitMs);
    // Waits until a message equal to last arrives and returns the messages after the last take,
    // last included (empty on time-out): what came before a marker, and nothing else.
    QByteArrayList takeThrough(const QByteArray& last, int timeoutMs = FactWaitMs);

    // Every message received so far, and the ones after the last take().
    const QByteArrayList& messages() const { return received; }
    QByteArrayList take();

    void stopReading(); // the peer stops reading: its receive buffer fills up
    void close() { socket->close(); }
    void reset();         // closes with a reset (RST) instead of the orderly end
    void shutdownWrite(); // ends its sending side only (half close) and goes on reading
    QTcpSocket& tcp() { return *socket; }

private:
    void onReadyRead();

    std::unique_ptr<QTcpSocket> socket;
    QByteArray tail;
    QByteArrayList received;
    qsizetype taken = 0;
};

// A host of bytes: listens on a loopback address (127.0.0.1 unless told), port chosen by the
// system, and hands out RawPeers.
class FakeHost {
public:
    explicit FakeHost(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    quint16 port() const { return server.serverPort(); }
    // Waits for the next connection.
    std::unique_ptr<RawPeer> accept(int timeoutMs = FactWaitMs);

private:
    QTcpServer server;
};
