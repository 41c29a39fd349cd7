// A single-line edit whose limit stops typing, the way a Windows edit control's limit works: what
// the user types or pastes is cut where the text would grow past the limit, but a longer text that
// the program puts in stays whole, and the user may still shorten it.
#pragma once

#include <QLineEdit>

class LengthLimitedEdit : public QLineEdit {
public:
    LengthLimitedEdit(int limit, QWidget* parent);

private:
    void cutInsertionAtLimit(const QString& edited);

    int limit;
    QString before; // the text as it was before the user's edit in progress
};
