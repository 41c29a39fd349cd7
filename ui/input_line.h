// Edit1, the input line. When the focus comes to it from elsewhere (another control, another
// window, another application), other than by a mouse click into it, its whole text is selected,
// so that the next keystrokes replace it.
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
