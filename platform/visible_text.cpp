#include "visible_text.h"

#include <algorithm>

namespace {

bool breaksTheLine(QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

} // namespace

QString visibleText(QStringView text) {
    // Nearly every line has nothing to show in another form: it is taken whole, and a line that
    // has is copied whole up to its first such character.
    const auto first = std::find_if(text.begin(), text.end(), breaksTheLine);
    if (first == text.end())
        return text.toString();
    QString shown;
    shown.reserve(text.size());
    shown += text.first(first - text.begin());
    for (auto at = first; at != text.end(); ++at) {
        if (breaksTheLine(*at))
            shown += QStringLiteral("\\x%1").arg(at->unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += *at;
    }
    return shown;
}
