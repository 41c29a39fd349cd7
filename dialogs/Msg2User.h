// TMsgWindow: the private message window, in which the user writes a message of several lines to
// the participant selected in the chat window's roster view. It is not modal.
#pragma once

#include "ui/input_limits.h"

#include <QByteArray>
#include <QDialog>
#include <QStringList>
#include <optional>

class ChatView;
class QPlainTextEdit;
class QPushButton;
class QWindow;
class TChatWindow;

class TMsgWindow : public QDialog {
public:
    static constexpr int MaxLength = input_limits::PrivateMessage;

    explicit TMsgWindow(QWidget* parent = nullptr);
    // The chat whose selected participant the window writes to, and the view that holds the
    // selection; set once, before it is shown.
    void attach(TChatWindow& chat, const ChatView& view) {
        this->chat = &chat;
        this->view = &view;
    }

    // The lines as the text box shows them: a line wrapped at the box's width is several lines,
    // and an empty last line after a final line break is none.
    QStringList shownLines() const;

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

    // The participant the caption names and the text is typed for: the roster index and name.
    struct Recipient {
        int index = -1;
        QByteArray name;
        bool operator==(const Recipient&) const = default;
    };
    std::optional<Recipient> selectedRecipient() const;

    TChatWindow* chat = nullptr;
    const ChatView* view = nullptr;
    std::optional<Recipient> writingTo;
    bool lastFocusElsewhere = false; // the program's last window before this one was another program's
};
