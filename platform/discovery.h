// Finding hosts on the local network: the datagrams of the discovery protocol over UDP, beside
// the chat's TCP protocol and on the same port number. docs/discovery.md gives the byte layout.
//
// A joining copy sends a query; a host that is discoverable answers it with one datagram that
// says where and who it is. The query is never smaller than the largest answer, so that a host
// can never be made to send more bytes than it was sent.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <optional>

class QObject;
class QUdpSocket;

namespace discovery {

// The first bytes of every datagram: "MIRU".
inline constexpr char Magic[] = {'M', 'I', 'R', 'U'};
inline constexpr quint8 Version = 1;
inline constexpr char QueryKind = 'Q';
inline constexpr char AnswerKind = 'A';
// Magic, version, kind and the querier's token.
inline constexpr int HeaderSize = 10;
// The name is cut as a roster entry cuts it, to the 255 bytes its length byte can count.
inline constexpr int MaxNameBytes = 255;
// Header, TCP port, participants, address, name length.
inline constexpr int AnswerFixedSize = HeaderSize + 2 + 2 + 4 + 1;
inline constexpr int MaxAnswerSize = AnswerFixedSize + MaxNameBytes;
// A query is padded with zeros to the size of the largest answer: no answer outgrows its query.
inline constexpr int QuerySize = MaxAnswerSize;

// What a host says of itself in an answer.
struct Announcement {
    quint16 tcpPort = 0;
    quint16 participants = 0; // the roster's entries, the host included
    quint32 address = 0;      // the host's announced IPv4 address
    QByteArray name;          // code page 932, at most MaxNameBytes
};

struct Answer {
    quint32 token = 0;
    Announcement host;
};

QByteArray encodeQuery(quint32 token);
// The token of a well-formed query; nothing for any other datagram.
std::optional<quint32> parseQuery(QByteArrayView datagram);

// The answer to the query with this token; the name is cut to MaxNameBytes, never inside a
// double-byte character.
QByteArray encodeAnswer(quint32 token, const Announcement& host);
// A well-formed answer; nothing for any other datagram.
std::optional<Answer> parseAnswer(QByteArrayView datagram);

// Where a query goes by default: the broadcast address of every IPv4 interface that is up and
// not loopback, and 255.255.255.255. This is the machine's own network: tests never use it
// outside a network namespace of their own.
QList<QHostAddress> broadcastTargets();

// Closes a socket of either side and forgets it; it is deleted later, since this may run inside
// the socket's own notice.
void closeSocket(QUdpSocket*& socket, QObject* receiver);

} // namespace discovery
