// Edit1, the input line. When the focus comes to it from another control of the window (Tab,
// Shift+Tab, a shortcut, the program moving it there), its whole text is selected, so that the
// next keystrokes replace it. A mouse click into it places the cursor instead, and a return to the
// window from another window or application moves no focus and selects nothing.
// What it shows is what is sent: a line break, a tab or any other control character that a paste
// or a drop brings in becomes a blank, as the line draws it; a line break of two characters (CR LF)
// becomes one blank. A NUL, which never reaches the wire, goes.
#pragma once

#include "chat/input_limits.h"

#include <QLineEdit>

class InputLine : public QLineEdit {
public:
    static constexpr int MaxLength = input_limits::ChatLine;

    explicit InputLine(QWidget* parent);

    // The text as the line keeps it: control characters as blanks.
    static QString singleLine(QString text);
    // The focus comes here with text typed elsewhere (in the log): the line's text stays, and what
    // was typed goes in at its cursor.
    void focusForTyping();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    bool typingArrives = false;
};
