/*
 * Runs the private message window: it follows the chat's selected recipient, collects the text and
 * hands it to the chat as code page 932 lines. Each activation ends in activated(), which either
 * keeps the text or lets FormActivate empty the box and take over the current recipient. That
 * choice rests on two pieces of state: writingTo, the entry the text was begun for, and
 * lastFocusElsewhere, kept up to date by the application's focus signal. Activation and sending
 * both use the chat pointer, so attach() has to come first.
 */
#include "Msg2User.h"

#include "chat/main.h"
#include "form_style.h"
#include "platform/app_error.h"
#include "platform/cp932.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QWindow>

#include <algorithm>

TMsgWindow::TMsgWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Memo1(new QPlainTextEdit(this)), bnOK(new QPushButton(QStringLiteral("Send"), this)),
      bnCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("MsgWindow"));
    setWindowTitle(QStringLiteral("Message to User"));
    setFont(formFont(13));
    setFixedSize(347, 153);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 8, 329, 97);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);
    // The filter sees key presses before the text box does, which lets Ctrl+Enter send instead of
    // being handled as typing.
    Memo1->installEventFilter(this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setGeometry(144, 120, 75, 25);
    bnOK->setDefault(true);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnCancel->setGeometry(240, 120, 75, 25);
    setTabOrder(Memo1, bnOK);
    setTabOrder(bnOK, bnCancel);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TMsgWindow::keepWithinMaxLength);
    connect(bnOK, &QPushButton::clicked, this, &TMsgWindow::bnOKClick);
    connect(bnCancel, &QPushButton::clicked, this, &TMsgWindow::bnCancelClick);
    // Connected for the window's whole life, hidden or not, so that the flag is already right when
    // the window is next activated.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TMsgWindow::noteFocusWindow);
}

bool TMsgWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        activated();
    return QDialog::event(event);
}

// Which window had the focus before this one: one of the program's, or none of them (another
// application's, or nobody's while the desktop had the focus).
void TMsgWindow::noteFocusWindow(QWindow* window) {
    // Focus arriving here leaves the flag alone. It still describes the window before this one
    // when activated() reads it.
    if (window && window == windowHandle())
        return;
    const QWidgetList ours = QApplication::topLevelWidgets();
    lastFocusElsewhere = std::none_of(ours.begin(), ours.end(), [window](const QWidget* widget) {
        // A top-level widget not yet given a native window has a null handle. Without the test of
        // window, a null focus window would match it and pass for one of the program's own.
        return window && widget->windowHandle() == window;
    });
}

void TMsgWindow::activated() {
    const auto selected = chat->privateMessageRecipient();
    // Entries are compared, not names, so text typed for one person is not kept for another with
    // the same name.
    if (lastFocusElsewhere && selected && selected->entry == writingTo)
        return; // back from another application to the same person: the text stays
    FormActivate();
}

bool TMsgWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1 && event->type() == QEvent::KeyPress)
        return Memo1KeyDown(*static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

void TMsgWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The exchange empties placeAtShow, so the place counts for one showing only and the next
    // plain show centres the window again.
    if (placeAtShow)
        move(*std::exchange(placeAtShow, std::nullopt));
    else
        centreOnScreen(*this);
}

// A window already visible gets no new show event, so it is moved at once. A hidden one keeps the
// place for showEvent, which would otherwise centre it.
void TMsgWindow::openFresh(QPoint place) {
    FormActivate();
    if (isVisible())
        move(place);
    else
        placeAtShow = place;
    show();
    raise();
}

void TMsgWindow::FormActivate() {
    const auto recipient = chat->privateMessageRecipient();
    // With nobody selected, the caption, the text and writingTo all stay as they were.
    if (!recipient)
        return;
    setWindowTitle(QStringLiteral("Message to ") + cp932::toUnicode(recipient->name));
    writingTo = recipient->entry;
    Memo1->clear();
    Memo1->setFocus();
}

void TMsgWindow::bnOKClick() {
    QByteArrayList lines;
    for (const QString& line : shownLines())
        lines.append(cp932::fromUnicode(line));
    // The window hides only after a successful send. In the other cases it stays open with its
    // text, and when there were no lines the cursor returns to the box.
    switch (chat->sendPrivateMessage(lines)) {
    case TChatWindow::SendOutcome::NoLines:
        Memo1->setFocus();
        break;
    case TChatWindow::SendOutcome::NoSelection:
        break;
    case TChatWindow::SendOutcome::Sent:
        hide();
        break;
    }
}

bool TMsgWindow::Memo1KeyDown(const QKeyEvent& key) {
    const bool enter = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    // Only Ctrl is tested, so Ctrl+Shift+Enter sends too. Returning true keeps the key from the
    // text box.
    if (enter && key.modifiers().testFlag(Qt::ControlModifier)) {
        bnOKClick();
        return true;
    }
    if (key.key() == Qt::Key_Escape) {
        bnCancelClick();
        return true;
    }
    return false; // Enter alone is a line break in the box
}

QStringList TMsgWindow::shownLines() const {
    QStringList lines;
    const QTextDocument* document = Memo1->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Only the last block is dropped when empty: "a", a break, "b" and a break give two lines,
        // and an empty box gives none. Empty lines further up are not skipped here.
        if (block == document->lastBlock() && block.text().isEmpty())
            break;
        // Blocks scrolled out of sight may not be laid out yet.
        layout->ensureBlockLayout(block);
        const QTextLayout* shown = block.layout();
        for (int i = 0; i < shown->lineCount(); ++i) {
            const QTextLine line = shown->lineAt(i);
            lines.append(block.text().mid(line.textStart(), line.textLength()));
        }
    }
    return lines;
}

// Runs on every change of the text. Its own removal triggers it again, and that nested call finds
// no excess and returns. With the text 5 characters too long, the 5 before the cursor go, so text
// after the cursor survives a paste in the middle.
void TMsgWindow::keepWithinMaxLength() {
    const int excess = int(Memo1->toPlainText().size()) - MaxLength;
    if (excess <= 0)
        return;
    // What was just typed or pasted ends at the cursor; its last characters go.
    QTextCursor cursor = Memo1->textCursor();
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText();
}
