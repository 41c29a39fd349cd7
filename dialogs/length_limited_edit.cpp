#include "length_limited_edit.h"

#include <algorithm>

namespace {

// Where the text that an edit inserted ends: the two texts agree before the insertion and after it.
qsizetype insertionEnd(const QString& before, const QString& after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return after.size() - tail;
}

} // namespace

LengthLimitedEdit::LengthLimitedEdit(int limit, QWidget* parent) : QLineEdit(parent), limit(limit) {
    // Only the user's edits are announced as edits, each before the change that every text change
    // announces; the program's setText is never cut. A cut edit is still announced as changed to
    // what it was, so the text is read back from the line itself.
    connect(this, &QLineEdit::textEdited, this, &LengthLimitedEdit::cutInsertionAtLimit);
    connect(this, &QLineEdit::textChanged, this, [this] { before = text(); });
}

void LengthLimitedEdit::cutInsertionAtLimit(const QString& edited) {
    const qsizetype excess = edited.size() - std::max<qsizetype>(limit, before.size());
    if (excess <= 0)
        return;
    // The inserted text's last characters are the ones past the limit.
    const qsizetype end = insertionEnd(before, edited);
    setText(QString(edited).remove(end - excess, excess));
    setCursorPosition(int(end - excess));
}
