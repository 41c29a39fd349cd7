#include "length_limited_edit.h"

#include <algorithm>

LengthLimitedEdit::LengthLimitedEdit(int limit, QWidget* parent) : QLineEdit(parent), limit(limit) {
    // A user's edit is announced first as an edit, then as a change like any other.
    connect(this, &QLineEdit::textEdited, this, &LengthLimitedEdit::cutInsertionAtLimit);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { accepted = text; });
}

void LengthLimitedEdit::cutInsertionAtLimit(const QString& edited) {
    const qsizetype excess = edited.size() - std::max<qsizetype>(limit, accepted.size());
    if (excess <= 0)
        return;
    // The inserted text ends at the cursor; its last characters are the ones past the limit.
    const int end = cursorPosition();
    setText(QString(edited).remove(end - excess, excess));
    setCursorPosition(int(end - excess));
}
