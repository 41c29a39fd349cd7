#include "message_box.h"

#include <QMessageBox>
#include <QPushButton>

namespace message_box {
namespace {

// Returns true for OK. Both buttons take the same role, so that no desktop's button order can
// put Cancel before OK.
bool run(QWidget* parent, const QString& title, const QString& text, bool withCancel) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::ActionRole);
    QPushButton* cancel =
        withCancel ? box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel ? cancel : ok);
    box.exec();
    return box.clickedButton() == ok;
}

} // namespace

bool askOkCancel(QWidget* parent, const QString& title, const QString& text) {
    return run(parent, title, text, true);
}

void tell(QWidget* parent, const QString& title, const QString& text) { run(parent, title, text, false); }

} // namespace message_box
