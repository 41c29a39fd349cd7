#include "input_line.h"

#include <QFocusEvent>

InputLine::InputLine(QWidget* parent) : QLineEdit(parent) { setMaxLength(MaxLength); }

void InputLine::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    switch (event->reason()) {
    case Qt::MouseFocusReason: // the click places the cursor
    case Qt::PopupFocusReason: // a menu closed over the line, or its own context menu
        break;
    default: // also when the window comes back, from another application too
        selectAll();
    }
}
