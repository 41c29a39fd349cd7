/*
 * Builds the version dialog from fixed pixel positions and the fonts of form_style, all in the
 * constructor; showing it later only sets the focus and centres it.
 */
#include "ver_info.h"

#include "form_style.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

QLabel* label(const QString& objectName, const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setFont(formFont(pixelSize));
    return label;
}

// A label as wide as its text, at its place.
void place(QLabel* label, int left, int top, int height) {
    // sizeHint() measures with the label's current font, so the font must be set first, as label()
    // does.
    label->setGeometry(left, top, label->sizeHint().width(), height);
}

} // namespace

// Image1 takes Panel1 as its parent, so Panel1 must stay declared before it: members are
// initialised in declaration order. Each widget has a parent and is deleted with the dialog.
TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Panel1(new QFrame(this)), Image1(new QLabel(Panel1)),
      Label1(
          label(QStringLiteral("Label1"), QStringLiteral("みるりんチャット ver " MIRURIN_VERSION), 19, this)),
      Label2(label(QStringLiteral("Label2"), QStringLiteral("LAN チャット for Linux / Qt 6"), 16, this)),
      Button1(new QPushButton(QStringLiteral("ＯＫ"), this)) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setFont(formFont(16));
    setFixedSize(314, 140);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(24, 16, 49, 49);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Relative to Panel1: in the dialog the icon stands at 24 + 8 = 32 across and 16 + 8 = 24
    // down.
    Image1->setGeometry(8, 8, 32, 32);
    Image1->setPixmap(programIcon().pixmap(32, 32));
    place(Label1, 80, 32, 19);
    place(Label2, 24, 72, 16);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFont(formFont(15));
    Button1->setGeometry(120, 104, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // The dialog has no cancel button: Esc does nothing.
    if (event->key() == Qt::Key_Escape)
        return;
    // Enter still reaches QDialog here and presses the default button.
    QDialog::keyPressEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Button1->setFocus();
    centreOnScreen(*this);
}
