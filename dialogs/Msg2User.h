// TMsgWindow: the private message window, in which the user writes a message of several lines to
// the participant selected in the chat window's roster view. It is not modal.
#pragma once

#include "chat/input_limits.h"
#include "roster/Tslist.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <optional>

class QPlainTextEdit;
class QPushButton;
class QWindow;
class TChatWindow;

class TMsgWindow : public QDialog {
public:
    static constexpr int MaxLength = input_limits::PrivateMessage;

    explicit TMsgWindow(QWidget* parent = nullptr);
    // The chat whose selected participant the window writes to; set once, before it is shown.
    void attach(TChatWindow& chat) { this->chat = &chat; }

    // The lines as the text box shows them: a line wrapped at the box's width is several lines,
    // and an empty last line after a final line break is none.
    QStringList shownLines() const;
    // Shows the window afresh for the participant selected now, with an empty box, its frame's top
    // left corner at place (a reply that must not cover the message it answers); the caller
    // activates it.
    void openFresh(QPoint place);

    QPlainTextEdit* Memo1;
    QPushButton* bnOK;
    QPushButton* bnCancel;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Coming back from another application keeps the text, as long as it stays with the person it
    // was typed for; any other activation runs FormActivate.
    void activated();
    void FormActivate();
    void noteFocusWindow(QWindow* window);
    void bnOKClick();
    void bnCancelClick() { hide(); } // Esc in the window does the same, as its cancel button
    bool Memo1KeyDown(const QKeyEvent& key);
    void keepWithinMaxLength();

    TChatWindow* chat = nullptr;
    // The roster entry the caption names and the text is typed for.
    EntryId writingTo = 0;
    std::optional<QPoint> placeAtShow; // else the window is centred on the screen
    bool lastFocusElsewhere = false; // the program's last window before this one was another program's
};
