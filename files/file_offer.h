// The offer of a file, as it travels inside a private message: a readable line for people and
// the offer line for programs (docs/file-transfer.md). Making it and recognising it, nothing else.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace file_offer {

// Digits of a number in the grammar at most, and so the largest size an offer line can state.
constexpr int MaxDigits = 15;
constexpr qint64 MaxBytes = 999'999'999'999'999;
// Addresses an offer lists at most: a machine with more networks than this lists its first ones.
constexpr int MaxAddresses = 8;
// A name's bytes at most once decoded, as most file systems allow.
constexpr int MaxNameBytes = 255;

struct Offer {
    quint16 port = 0;
    qint64 bytes = 0;
    QByteArray sha256; // 64 lowercase hexadecimal digits
    QByteArray token;  // 32 lowercase hexadecimal digits
    QByteArrayList addresses;
    QString name;
};

QByteArray offerLine(const Offer& offer);
// The offer the line states, when it matches the grammar in every byte.
std::optional<Offer> parseOfferLine(QByteArrayView line);

// The private message's text (code page 932): the readable line and the offer line, each with
// its line feed.
QByteArray messageText(const Offer& offer);
// The offer in a private message's text, when the text is exactly the two lines of one.
std::optional<Offer> fromMessageText(QByteArrayView text);

// The size for people: "512 バイト", "1.5 KB", "3.2 GB".
QString sizeText(qint64 bytes);
// A fresh random token of 128 bits.
QByteArray newToken();

// A decimal number without a leading zero, at most maxValue; the grammar's every number.
std::optional<qint64> decimalField(QByteArrayView text, qint64 maxValue);
// Four decimal numbers 0-255 joined by ".", without leading zeros.
bool isDottedQuad(QByteArrayView text);

} // namespace file_offer
