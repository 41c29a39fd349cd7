/*
 * Turns an offered name into one plain file name in a fixed order of steps. of() keeps what
 * follows the last slash or backslash, replaces forbidden characters, avoids empty, dot and device
 * names, then cuts to length and mends the end. numbered() makes variants of a name for when it is
 * taken.
 */
#include "safe_file_name.h"

#include <QRegularExpression>

namespace safe_file_name {
namespace {

constexpr QChar Replacement = u'_';

bool isForbidden(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"<>:\"|?*").contains(c);
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name a device on Windows, with any extension.
bool isReservedOnWindows(const QString& name) {
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Tests what precedes the first dot, so con.tar.gz counts as CON.
    return reserved.match(name.section(u'.', 0, 0)).hasMatch();
}

// The longest prefix of text whose UTF-8 form has at most bytes bytes, cut between characters.
QString utf8Prefix(const QString& text, int bytes) {
    QString kept;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one character, so that a cut never leaves half of it.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        used += int(character.toUtf8().size());
        // With 2 bytes allowed, "aé" gives "a": é would bring the total to 3.
        if (used > bytes)
            break;
        kept += character;
        i += length;
    }
    return kept;
}

QString cut(const QString& name) {
    if (name.toUtf8().size() <= MaxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place begins a hidden file's name, not an extension.
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    if (extension.isEmpty() || extension.toUtf8().size() > MaxExtensionBytes)
        return utf8Prefix(name, MaxBytes);
    // The extension is kept and the stem pays for it: 300 letters and ".txt" become 241 letters
    // and ".txt", 245 bytes in all.
    return utf8Prefix(name.left(dot), MaxBytes - int(extension.toUtf8().size())) + extension;
}

} // namespace

QString of(const QString& offered) {
    QString name = offered.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    for (QChar& c : name)
        if (isForbidden(c))
            c = Replacement;
    if (name.isEmpty() || name == u"." || name == u"..")
        name = Replacement;
    // Before the cut, so that the added character counts towards MaxBytes.
    if (isReservedOnWindows(name))
        name.prepend(Replacement);
    name = cut(name);
    // Windows drops dots and spaces at the end of a name. This comes after the cut, which may
    // bring one to the end, and swaps one byte for one, so the length still holds.
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i)
        name[i] = Replacement;
    return name;
}

QString numbered(const QString& name, int n) {
    if (n < 2)
        return name;
    // report.txt with n = 2 becomes "report (2).txt", and .profile becomes ".profile (2)".
    const QString mark = QStringLiteral(" (%1)").arg(n);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + mark;
    return name.left(dot) + mark + name.mid(dot);
}

} // namespace safe_file_name
