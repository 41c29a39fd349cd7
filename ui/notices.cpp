/*
 * Turns an arrival into the title, body and key of a desktop notice, or into nothing when its
 * setting is off. take chooses by kind: private messages and beeps are built from the arrival
 * alone, while chat lines go through chatLine, which shares the timer and the count of the present
 * gathering with reset. Names and lines shown pass through lineText, which decodes, makes visible
 * and cuts them.
 */
#include "notices.h"

#include "platform/cp932.h"
#include "platform/settings_store.h"
#include "platform/visible_text.h"

#include <QStringList>

namespace {

// A peer's line as one line of text, cut when it is long.
QString lineText(const QByteArray& sjis) {
    // The length is measured after decoding and visibleText, so escapes count too: 201 characters
    // become 199 and the mark, 200 in all.
    const QString text = visibleText(cp932::toUnicode(sjis));
    return text.size() <= Notices::LineLength ? text : text.left(Notices::LineLength - 1) + Notices::Cut;
}

QString messageBody(const QByteArrayList& lines) {
    QStringList shown;
    for (qsizetype i = 0; i < lines.size() && i < Notices::MessageLines; ++i)
        shown.append(lineText(lines[i]));
    // More than three lines means that three were appended, so last() has a line to mark. Five
    // lines give three, the third ending in the mark.
    if (lines.size() > Notices::MessageLines)
        shown.last() += Notices::Cut;
    return shown.join(u'\n');
}

// "[" name "] : " text, as a participant sends it; a line of another form has no sender.
struct ChatLineParts {
    QByteArray sender;
    QByteArray text;
};

// The first separator ends the name, so a later one stays in the text: "[a] : hi" has end 2 and
// gives "a" and "hi".
ChatLineParts partsOf(const QByteArray& line) {
    static const QByteArray separator = "] : ";
    const qsizetype end = line.indexOf(separator);
    if (!line.startsWith('[') || end < 0)
        return {{}, line};
    return {line.mid(1, end - 1), line.mid(end + separator.size())};
}

// Chat lines are gathered whoever sends them: they share one key.
QString keyOf(const Arrival& arrival) {
    if (arrival.kind == Arrival::Kind::ChatLine)
        return QStringLiteral("chat");
    // The kind leads the key, so a beep does not replace a message from the same sender. The name
    // goes in uncut, since two long names may look alike once cut.
    return QString::number(int(arrival.kind)) + u' ' + cp932::toUnicode(arrival.sender);
}

} // namespace

std::optional<Notice> Notices::take(const Arrival& arrival) {
    switch (arrival.kind) {
    case Arrival::Kind::ChatLine:
        // A line kept quiet here never reaches chatLine, so it neither counts nor extends a
        // gathering.
        if (!settings_store::readNotifyChatLines() || arrival.lines.isEmpty())
            return std::nullopt;
        return chatLine(arrival.lines.first());
    case Arrival::Kind::PrivateMessage:
        if (!settings_store::readNotifyMessages())
            return std::nullopt;
        return Notice{arrival.kind, lineText(arrival.sender) + QStringLiteral(" からのメッセージ"),
                      messageBody(arrival.lines), keyOf(arrival)};
    case Arrival::Kind::Beep:
        if (!settings_store::readNotifyMessages())
            return std::nullopt;
        return Notice{arrival.kind,
                      lineText(arrival.sender) + QStringLiteral(" がビープを送りました"),
                      {},
                      keyOf(arrival)};
    }
    return std::nullopt;
}

Notice Notices::chatLine(const QByteArray& line) {
    // isValid comes first because an invalid timer has no meaningful elapsed time. Every line
    // restarts the timer, so the gap is measured from the line before: lines at 0, 1.5 and 3
    // seconds make one gathering of 3.
    const bool gathering = lastChatLine.isValid() && lastChatLine.elapsed() < GatherTime.count();
    gathered = gathering ? gathered + 1 : 1;
    lastChatLine.start();
    const QString key = keyOf({Arrival::Kind::ChatLine, {}, {}});
    if (gathering)
        return {Arrival::Kind::ChatLine, QStringLiteral("新しい発言 %1 件").arg(gathered), lineText(line),
                key};
    const ChatLineParts parts = partsOf(line);
    const QString title = parts.sender.isEmpty() ? QStringLiteral("みるりん") : lineText(parts.sender);
    return {Arrival::Kind::ChatLine, title, lineText(parts.text), key};
}

void Notices::reset() {
    lastChatLine.invalidate();
    gathered = 0;
}
