// Edit1, the input line. When the focus comes to it from another control of the window, other
// than by a mouse click into it, its whole text is selected.
#pragma once

#include "input_limits.h"

#include <QLineEdit>

class InputLine : public QLineEdit {
public:
    static constexpr int MaxLength = input_limits::ChatLine;

    explicit InputLine(QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
