// TUserNameDialog: the user name dialog, through which the user changes the chat name.
#pragma once

#include <QDialog>

class LengthLimitedEdit;
class QLabel;
class QPushButton;

class TUserNameDialog : public QDialog {
public:
    static constexpr int MaxNameLength = 32;
    static constexpr int TextPadding = 2; // pixels between the name field's border and its text

    explicit TUserNameDialog(QWidget* parent = nullptr);

    QLabel* Label1;
    LengthLimitedEdit* Edit1; // the name field
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void btOKClick();
};
