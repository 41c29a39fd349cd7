/*
 * Turns an offer into a line of eight space-separated fields and back. The parser accepts only
 * strict spellings: numbers without leading zeros, lowercase digits in the digest and the token,
 * uppercase digits in the name's escapes, and no escape for a character that can stand for itself.
 * parseOfferLine gives nothing if one field fails its check. messageText and fromMessageText add
 * and remove the readable line around it.
 */
#include "file_offer.h"

#include "platform/cp932.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <array>

namespace file_offer {
namespace {

constexpr QByteArrayView Magic = "mirurin-file";
constexpr QByteArrayView Version = "1";
// The bytes a name keeps as themselves; every other byte is percent-encoded.
constexpr QByteArrayView Unreserved = "-._~";
constexpr int Fields = 8;

bool isLowerHex(QByteArrayView text, qsizetype length) {
    if (text.size() != length)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           Unreserved.contains(c);
}

bool isUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The encoded name back to its text, when it is encoded exactly as the grammar says.
std::optional<QString> decodedName(QByteArrayView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text and be uppercase: "%2F" passes, "%2" and "%2f"
            // do not.
            if (i + 2 >= text.size() || !isUpperHexDigit(text[i + 1]) || !isUpperHexDigit(text[i + 2]))
                return std::nullopt;
            const char decoded = char(QByteArray::fromHex(text.sliced(i + 1, 2).toByteArray())[0]);
            if (isUnreserved(decoded)) // encoded where it must stand for itself
                return std::nullopt;
            i += 2;
        } else if (!isUnreserved(text[i])) {
            return std::nullopt;
        }
    }
    // The limit counts decoded bytes: "あ" is nine characters here but three bytes, so 85 of them
    // fill the 255.
    const QByteArray utf8 = QByteArray::fromPercentEncoding(text.toByteArray());
    if (utf8.isEmpty() || utf8.size() > MaxNameBytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of input kept for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = decoder(utf8);
    if (decoder.hasError())
        return std::nullopt;
    // The name may still hold a "/" from "%2F"; FileReceiver passes it through safe_file_name::of
    // before building a path.
    return name;
}

std::optional<QByteArrayList> addressList(QByteArrayView text) {
    // An empty field splits into one empty address, which isDottedQuad refuses, so an accepted
    // list has one to eight entries.
    const QByteArrayList addresses = text.toByteArray().split(',');
    if (addresses.size() > MaxAddresses)
        return std::nullopt;
    for (const QByteArray& address : addresses)
        if (!isDottedQuad(address))
            return std::nullopt;
    return addresses;
}

} // namespace

std::optional<qint64> decimalField(QByteArrayView text, qint64 maxValue) {
    if (text.isEmpty() || text.size() > MaxDigits || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Fifteen digits stay far below the qint64 limit of about 9.2e18, so the loop cannot overflow
    // and one check after it is enough.
    if (value > maxValue)
        return std::nullopt;
    return value;
}

bool isDottedQuad(QByteArrayView text) {
    const QByteArrayList parts = text.toByteArray().split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray& part : parts)
        if (part.size() > 3 || !decimalField(part, 255))
            return false;
    return true;
}

QByteArray offerLine(const Offer& offer) {
    // Escaping leaves no space or line feed in the name to upset the fields: "a b.txt" becomes
    // "a%20b.txt".
    const QByteArray name = offer.name.toUtf8().toPercentEncoding();
    return Magic.toByteArray() + ' ' + Version.toByteArray() + ' ' + QByteArray::number(offer.port) + ' ' +
           QByteArray::number(offer.bytes) + ' ' + offer.sha256 + ' ' + offer.token + ' ' +
           offer.addresses.join(',') + ' ' + name;
}

std::optional<Offer> parseOfferLine(QByteArrayView line) {
    const QByteArrayList fields = line.toByteArray().split(' ');
    if (fields.size() != Fields || fields[0] != Magic || fields[1] != Version)
        return std::nullopt;
    const auto port = decimalField(fields[2], 65535);
    const auto bytes = decimalField(fields[3], MaxBytes);
    const auto addresses = addressList(fields[6]);
    const auto name = decodedName(fields[7]);
    if (!port || *port == 0 || !bytes || !isLowerHex(fields[4], 64) || !isLowerHex(fields[5], 32) ||
        !addresses || !name)
        return std::nullopt;
    return Offer{quint16(*port), *bytes, fields[4], fields[5], *addresses, *name};
}

QByteArray messageText(const Offer& offer) {
    // One arg() call fills both places in a single pass, so a "%2" inside the name stays as it is.
    const QString readable =
        QStringLiteral("ファイル「%1」(%2) を送ります。").arg(offer.name, sizeText(offer.bytes));
    return cp932::fromUnicode(readable) + '\n' + offerLine(offer) + '\n';
}

std::optional<Offer> fromMessageText(QByteArrayView text) {
    if (!text.endsWith('\n') || text.count('\n') != 2)
        return std::nullopt;
    // With two line feeds, one of them last, the offer line is what lies between them; the
    // readable line is not examined.
    const qsizetype first = text.indexOf('\n');
    return parseOfferLine(text.sliced(first + 1).chopped(1));
}

QString sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 バイト").arg(bytes);
    static constexpr std::array units = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    size_t unit = 0;
    // The division stops at TB, the last unit: MaxBytes shows as "909.5 TB".
    for (; value >= 1024 && unit + 1 < units.size(); ++unit)
        value /= 1024;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1StringView(units[unit]));
}

QByteArray newToken() {
    std::array<quint32, 4> bits;
    QRandomGenerator::system()->fillRange(bits.data(), bits.size());
    // Four 32-bit numbers make 16 bytes, hence the 32 lowercase digits parseOfferLine asks for.
    return QByteArray(reinterpret_cast<const char*>(bits.data()), sizeof bits).toHex();
}

} // namespace file_offer
