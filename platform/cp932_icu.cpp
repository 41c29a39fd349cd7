// Code page 932 through Qt's ICU converters (every system but Windows).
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

bool available() {
    return QStringEncoder(CodecName).isValid();
}

// One converter of each direction for the thread, made once: making one opens the codec anew,
// which cost more than converting a chat line. Each text is converted whole, from a fresh state.
QByteArray encode(const QString& text) {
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

} // namespace cp932
