#include "input_line.h"

#include <QFocusEvent>
#include <QValidator>

namespace {

// Every change of the line's text passes through a validator, which may rewrite it: typing, a
// paste (keyboard, menu, the middle button), a drop, and the program's own setText.
class SingleLineText : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override {
        const QString before = input.first(position);
        input = InputLine::singleLine(input);
        position = int(InputLine::singleLine(before).size());
        return Acceptable;
    }
};

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

} // namespace

InputLine::InputLine(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(MaxLength);
    setValidator(new SingleLineText(this));
}

QString InputLine::singleLine(QString text) {
    text.remove(QChar(0)); // never sent, so never shown
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text)
        if (isControl(c))
            c = u' ';
    return text;
}

void InputLine::focusForTyping() {
    typingArrives = true;
    setFocus(Qt::OtherFocusReason);
    typingArrives = false;
}

void InputLine::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (typingArrives)
        return;
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason: // the program moves it here, after a click on the button say
        selectAll();
        break;
    default: // a click places the cursor; a menu, a popup or a window coming back moves no focus
        break;
    }
}
