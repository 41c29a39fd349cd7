#include "input_line.h"

#include <QFocusEvent>

InputLine::InputLine(QWidget* parent) : QLineEdit(parent) { setMaxLength(MaxLength); }

void InputLine::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    switch (event->reason()) {
    case Qt::MouseFocusReason:        // the click places the cursor
    case Qt::ActiveWindowFocusReason: // the window came back, the focus did not move
    case Qt::PopupFocusReason:        // a menu closed over the line
        break;
    default:
        selectAll();
    }
}
