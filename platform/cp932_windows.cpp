// Code page 932 through Windows' own conversion, which is the code page's definition: Qt for
// Windows has no ICU. A character without a form becomes "?", never a best-fit lookalike (an "a"
// for "ä" would say something the user did not write).
#include "cp932.h"

#include <windows.h>

#include <algorithm>

namespace cp932 {
namespace {

constexpr UINT CodePage = 932;

// Code page 932 has nothing beyond the Basic Multilingual Plane: a character written with two
// UTF-16 units (an emoji) is one character without a form, one "?" (Windows would write two).
QString oneUnitPerCharacter(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate()) {
            out += c;
            continue;
        }
        out += u'?';
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return out;
}

} // namespace

bool available() {
    return ::IsValidCodePage(CodePage);
}

QByteArray encode(const QString& given) {
    if (given.isEmpty())
        return {};
    const QString text = std::any_of(given.cbegin(), given.cend(), [](QChar c) { return c.isSurrogate(); })
                             ? oneUnitPerCharacter(given)
                             : given;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    // A string, not a char: Wine reads a double-byte code page's default character as two bytes.
    const char unmapped[] = "?";
    const int size =
        ::WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, unmapped, nullptr);
    QByteArray out(size, Qt::Uninitialized);
    // The measure may count more than the conversion writes (Wine counts an unmapped character's
    // own bytes, not its "?"): the text is what was written.
    out.resize(::WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), size, unmapped,
                                     nullptr));
    return out;
}

QString toUnicode(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    const int length = int(bytes.size());
    const int size = ::MultiByteToWideChar(CodePage, 0, bytes.data(), length, nullptr, 0);
    QString out(size, Qt::Uninitialized);
    out.resize(::MultiByteToWideChar(CodePage, 0, bytes.data(), length,
                                     reinterpret_cast<wchar_t*>(out.data()), size));
    return out;
}

} // namespace cp932
