/*
 * Builds the query and answer datagrams, takes them apart again, and does the address and socket
 * work around them. Both kinds begin with the same header, written by one helper and checked by
 * another. The parsers check size and header before they read a field at its fixed offset, so a
 * change of layout has to reach encoder, parser and size constants together.
 */
#include "discovery.h"

#include "cp932.h"

#include <QNetworkInterface>
#include <QUdpSocket>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace discovery {
namespace {

QByteArray header(char kind, quint32 token) {
    QByteArray bytes(Magic, sizeof Magic);
    bytes.append(char(Version));
    bytes.append(kind);
    char t[4];
    qToBigEndian(token, t);
    bytes.append(t, 4);
    return bytes;
}

// The size is tested first, so that the reads of bytes 4 and 5 stay inside the datagram.
bool hasHeader(QByteArrayView datagram, char kind) {
    return datagram.size() >= HeaderSize && std::memcmp(datagram.data(), Magic, sizeof Magic) == 0 &&
           quint8(datagram[4]) == Version && datagram[5] == kind;
}

template <typename T> T bigEndianAt(QByteArrayView bytes, qsizetype at) {
    return qFromBigEndian<T>(bytes.data() + at);
}

// The argument's type sets the width sent: a quint16 takes two bytes, a quint32 four.
template <typename T> void appendBigEndian(QByteArray& bytes, T value) {
    char raw[sizeof(T)];
    qToBigEndian(value, raw);
    bytes.append(raw, sizeof raw);
}

} // namespace

QByteArray encodeQuery(quint32 token) {
    QByteArray bytes = header(QueryKind, token);
    bytes.resize(QuerySize, '\0');
    return bytes;
}

std::optional<quint32> parseQuery(QByteArrayView datagram) {
    if (datagram.size() != QuerySize || !hasHeader(datagram, QueryKind))
        return std::nullopt;
    const QByteArrayView padding = datagram.sliced(HeaderSize);
    if (std::any_of(padding.begin(), padding.end(), [](char b) { return b != '\0'; }))
        return std::nullopt;
    return bigEndianAt<quint32>(datagram, 6);
}

QByteArray encodeAnswer(quint32 token, const Announcement& host) {
    const QByteArray name = cp932::truncated(host.name, MaxNameBytes);
    QByteArray bytes = header(AnswerKind, token);
    appendBigEndian(bytes, host.tcpPort);
    appendBigEndian(bytes, host.participants);
    appendBigEndian(bytes, host.address);
    bytes.append(char(quint8(name.size())));
    bytes.append(name);
    return bytes;
}

std::optional<Answer> parseAnswer(QByteArrayView datagram) {
    if (datagram.size() < AnswerFixedSize || !hasHeader(datagram, AnswerKind))
        return std::nullopt;
    // The length byte is the last fixed one, at offset 18. Read as unsigned, a length above 127
    // does not turn negative. A length of 5 asks for a datagram of exactly 24 bytes.
    const int nameBytes = quint8(datagram[AnswerFixedSize - 1]);
    if (datagram.size() != AnswerFixedSize + nameBytes)
        return std::nullopt;
    Answer answer;
    answer.token = bigEndianAt<quint32>(datagram, 6);
    answer.host.tcpPort = bigEndianAt<quint16>(datagram, 10);
    answer.host.participants = bigEndianAt<quint16>(datagram, 12);
    answer.host.address = bigEndianAt<quint32>(datagram, 14);
    answer.host.name = datagram.sliced(AnswerFixedSize).toByteArray();
    if (answer.host.tcpPort == 0 || answer.host.name.contains('\0'))
        return std::nullopt;
    return answer;
}

QList<QHostAddress> broadcastTargets() {
    QList<QHostAddress> targets;
    for (const QNetworkInterface& ni : QNetworkInterface::allInterfaces()) {
        const auto flags = ni.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        // Two interfaces on one network share a broadcast address; it is listed once, so that the
        // network gets the query once.
        for (const QNetworkAddressEntry& entry : ni.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull() &&
                !targets.contains(entry.broadcast()))
                targets.append(entry.broadcast());
    }
    targets.append(QHostAddress(QHostAddress::Broadcast));
    return targets;
}

void closeSocket(QUdpSocket*& socket, QObject* receiver) {
    if (!socket)
        return;
    // Disconnected before closing, so that the receiver hears nothing more from a socket that
    // lives on until its deferred deletion. The cleared pointer ends the read loops that test it
    // and makes a second call do nothing.
    socket->disconnect(receiver);
    socket->close();
    socket->deleteLater();
    socket = nullptr;
}

} // namespace discovery
