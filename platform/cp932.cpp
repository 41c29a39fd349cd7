#include "cp932.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace cp932 {
namespace {

// ICU writes its own substitution bytes for a character it cannot map; we write "?" as Windows does,
// so the slow path encodes one code point at a time and only runs when the fast one met an error.
QByteArray encodeWithQuestionMarks(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        // A fresh encoder each time: an encoder's error flag stays set once raised.
        QStringEncoder encoder(CodecName);
        const QByteArray one = encoder.encode(QStringView(text).mid(i, width));
        out += encoder.hasError() ? QByteArray("?") : one;
        i += width;
    }
    return out;
}

} // namespace

// One converter of each direction for the thread, made once: making one opens the codec anew,
// which cost more than converting a chat line. Each text is converted whole, from a fresh state.
QByteArray fromUnicode(const QString& text) {
    if (text.contains(QChar::Null))
        return fromUnicode(QString(text).remove(QChar::Null));
    thread_local QStringEncoder encoder(CodecName);
    encoder.resetState();
    QByteArray out = encoder.encode(text);
    return encoder.hasError() ? encodeWithQuestionMarks(text) : out;
}

QString toUnicode(QByteArrayView bytes) {
    thread_local QStringDecoder decoder(CodecName);
    decoder.resetState();
    return decoder.decode(bytes);
}

QByteArray truncated(QByteArrayView bytes, qsizetype maxBytes) {
    if (bytes.size() <= maxBytes)
        return bytes.toByteArray();
    qsizetype end = 0;
    while (end < maxBytes) {
        const qsizetype width = isLeadByte(static_cast<unsigned char>(bytes[end])) ? 2 : 1;
        if (end + width > maxBytes)
            break;
        end += width;
    }
    return bytes.first(end).toByteArray();
}

} // namespace cp932
