/*
 * Converts cp932 text to UTF-8 with control characters escaped, so a line feed comes out as \x0a
 * and cannot break the line.
 */
#include "console_text.h"

#include "platform/cp932.h"

QByteArray consoleText(const QByteArray& sjis) {
    const QString text = cp932::toUnicode(sjis);
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        // Both separators lie outside the control category, hence the separate tests.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown.toUtf8();
}
