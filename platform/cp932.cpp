// What is the same on every system; the conversion itself is cp932_icu.cpp or cp932_windows.cpp.
#include "cp932.h"

namespace cp932 {

QByteArray fromUnicode(const QString& text) {
    if (text.contains(QChar::Null))
        return encode(QString(text).remove(QChar::Null));
    return encode(text);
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
