#include "visible_text.h"

#include <algorithm>

namespace {

bool breaksTheLine(QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

} // namespace

QString visibleText(QStringView text) {
    // Nearly every line has nothing to show in another form: it is taken whole.
    if (std::none_of(text.begin(), text.end(), breaksTheLine))
        return text.toString();
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (breaksTheLine(c))
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
