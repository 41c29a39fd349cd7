// The fetch of an offered file over a connection of its own (docs/file-transfer.md): the
// receiver's one request line, the sender's one answer line, and the limits both keep.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <optional>

namespace fetch_protocol {

using namespace std::chrono_literals;

// A request is one short line; anything longer is not one.
constexpr int MaxRequestLine = 128;
// An answer line: "OK" and 15 digits, or "NO" and a short word.
constexpr int MaxAnswerLine = 32;
// A connection that says nothing would hold one of the sender's slots.
constexpr std::chrono::seconds RequestTime = 10s;
// Failed tries an address may make in a window before it gets nothing but "NO limit".
constexpr int MaxFailedTries = 5;
constexpr std::chrono::seconds FailureWindow = 60s;
// Fetches streaming at once from one sender; the others wait their turn.
constexpr int MaxStreaming = 4;
// Connections open to one sender at once: waiting requests cannot take all its descriptors.
constexpr int MaxConnections = 64;
// Either side ends a fetch that has not moved for this long: the peer has vanished.
constexpr std::chrono::seconds IdleTime = 60s;
// A forgotten offer does not keep a port open for ever.
constexpr std::chrono::minutes OfferLifetime = 30min;
// The receiver tries each address this long before the next.
constexpr std::chrono::seconds ConnectTime = 10s;

struct Request {
    QByteArray token;
    qint64 offset = 0;
};

QByteArray requestLine(const QByteArray& token, qint64 offset); // with its line feed
// The request a line states (without its line feed), when it matches the grammar exactly.
std::optional<Request> parseRequest(QByteArrayView line);

QByteArray okLine(qint64 bytes); // with its line feed
QByteArray noLine(QByteArrayView reason);
// The byte count of an "OK" line (without its line feed); nothing for "NO" or anything else.
std::optional<qint64> parseOk(QByteArrayView line);

} // namespace fetch_protocol
