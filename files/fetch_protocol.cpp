/*
 * Writes and reads the two lines of a fetch; the parsers expect the line feed already cut off.
 */
#include "fetch_protocol.h"

#include "file_offer.h"

#include <QByteArrayList>

namespace fetch_protocol {

QByteArray requestLine(const QByteArray& token, qint64 offset) {
    return "MIRURIN-GET 1 " + token + ' ' + QByteArray::number(offset) + '\n';
}

std::optional<Request> parseRequest(QByteArrayView line) {
    const QByteArrayList fields = line.toByteArray().split(' ');
    // A doubled space gives an extra empty field, so the count of four refuses it.
    if (fields.size() != 4 || fields[0] != "MIRURIN-GET" || fields[1] != "1" || fields[2].isEmpty())
        return std::nullopt;
    const auto offset = file_offer::decimalField(fields[3], file_offer::MaxBytes);
    if (!offset)
        return std::nullopt;
    return Request{fields[2], *offset};
}

QByteArray okLine(qint64 bytes) {
    return "OK " + QByteArray::number(bytes) + '\n';
}

QByteArray noLine(QByteArrayView reason) {
    return "NO " + reason.toByteArray() + '\n';
}

std::optional<qint64> parseOk(QByteArrayView line) {
    if (!line.startsWith("OK "))
        return std::nullopt;
    // The digits start after "OK ": "OK 500" gives 500, while "OK 0500" gives nothing.
    return file_offer::decimalField(line.sliced(3), file_offer::MaxBytes);
}

} // namespace fetch_protocol
