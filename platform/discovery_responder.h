// The host's side of discovery: a UDP socket on the chat's port that answers every well-formed
// query with what the host says of itself, within the answer limits. Anything else that arrives
// is dropped without a word; nothing from this socket reaches the chat.
#pragma once

#include "answer_limiter.h"
#include "discovery.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QUdpSocket;

class DiscoveryResponder : public QObject {
public:
    // Datagrams taken per readiness notice, so that a flood cannot hold up the chat's events.
    static constexpr int DatagramsPerNotice = 64;
    // How long the broadcast addresses of the machine's networks are taken as known: interfaces
    // come and go, and reading them for every query of a flood would cost more than answering.
    static constexpr qint64 BroadcastsRefreshMs = 5000;

    // What the host says of itself, asked for each answer (the roster changes); nothing: no answer.
    std::function<std::optional<discovery::Announcement>()> announcement;

    DiscoveryResponder();
    ~DiscoveryResponder() override;

    // Binds the UDP port on every local IPv4 address, not shared with any other socket. False,
    // with the reason in errorText(), when the port cannot be bound.
    bool open(quint16 port);
    void close();
    bool isOpen() const;
    QString errorText() const { return error; }

private:
    void onReadable();
    void answer(QByteArrayView datagram, const QHostAddress& sender, quint16 senderPort);
    bool isBroadcastSender(quint32 address);

    QUdpSocket* socket = nullptr;
    AnswerLimiter limiter;
    QElapsedTimer clock;
    // Every address that reaches many: each network's broadcast and network address.
    QList<quint32> broadcasts;
    qint64 broadcastsReadAt = -BroadcastsRefreshMs;
    QString error;
};
