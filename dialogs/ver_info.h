// TAboutBox: the version dialog, with the product line, a second line and the program's icon.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1;
    QLabel* Image1; // in Panel1
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Button1;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
