/*
 * Asks for a user name and accepts only one that is not empty. The dialog stores no result of its
 * own: after accept() the name is what Edit1 holds, and the length limit is left to that field.
 * Each activation selects the whole name again, so typing replaces it.
 */
#include "usrNameDlg.h"

#include "form_style.h"
#include "length_limited_edit.h"
#include "message_box.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

TUserNameDialog::TUserNameDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(QStringLiteral("User Name"), this)),
      Edit1(new LengthLimitedEdit(MaxNameLength, this)), btOK(new QPushButton(QStringLiteral("OK"), this)),
      btCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("UserNameDialog"));
    setWindowTitle(QStringLiteral("ユーザー名設定"));
    setFont(formFont(13));
    setFixedSize(234, 94);
    Label1->setObjectName(QStringLiteral("Label1"));
    // As wide as its text needs in the font at hand (61 pixels in ＭＳ Ｐゴシック).
    Label1->setGeometry(16, 24, std::max(61, Label1->sizeHint().width()), 13);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(88, 16, 121, 21);
    // At 21 pixels the style leaves the text, and its selection, against the field's left border.
    Edit1->setTextMargins(TextPadding, 0, TextPadding, 0);
    // Set by the program, so the field's limit does not apply; the field notes it as the text
    // before the user's first edit.
    Edit1->setText(QStringLiteral("user"));
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setGeometry(32, 56, 75, 25);
    btOK->setDefault(true);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setGeometry(128, 56, 75, 25);
    setTabOrder(Edit1, btOK);
    setTabOrder(btOK, btCancel);
    connect(btOK, &QPushButton::clicked, this, &TUserNameDialog::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Activation also happens on return from another application or from the error box, not just on
// opening.
bool TUserNameDialog::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(event);
}

void TUserNameDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(*this);
}

void TUserNameDialog::FormActivate() {
    Edit1->setFocus();
    Edit1->selectAll();
}

void TUserNameDialog::btOKClick() {
    // Only a completely empty field is turned away; a name of spaces passes. After the message the
    // dialog stays open for another try.
    if (Edit1->text().isEmpty()) {
        message_box::tell(this, QStringLiteral("エラー"), QStringLiteral("ユーザー名を入力して下さい"));
        return;
    }
    accept();
}
