// TMsgWindow: the private message window, in which the user writes a message of several lines to
// the participant selected in the chat window's roster view. It is not modal.
#pragma once

#include "ui/input_limits.h"

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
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

    QPlainTextEdit* Memo1;
    QPushButton* bnOK;
    QPushButton* bnCancel;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormActivate();
    void bnOKClick();
    void bnCancelClick() { hide(); } // Esc in the window does the same, as its cancel button
    bool Memo1KeyDown(const QKeyEvent& key);
    void keepWithinMaxLength();

    TChatWindow* chat = nullptr;
    bool leftTheProgram = false; // the last deactivation went to another application
};
