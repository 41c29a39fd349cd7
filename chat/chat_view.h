// The view surface: every change the chat logic makes to the window goes through these operations.
// Texts are code page 932 bytes, as everywhere inside the logic; the view converts them.
#pragma once

#include <algorithm>

#include "roster/Tslist.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

// The main menu commands that the states enable and disable.
enum class MenuCommand { StartOnServer, ToServer, UserName };
// The roster popup menu items that the states and the popup show and hide.
enum class PopupItem { KickUser, SendMsg, Beep };

// What arrived for the user, as the log shows it: a chat line (the whole line, its sender inside
// it), a private message (its sender and its lines) or a beep (its sender).
struct Arrival {
    enum class Kind { ChatLine, PrivateMessage, Beep };
    Kind kind;
    QByteArray sender; // empty for a chat line
    QByteArrayList lines;
    EntryId senderEntry = 0; // a private message's sender, for a reply
};

// Lines of a private message shown in the log; a message of line feeds alone has 65,536, each a
// line of the log, far more than anybody reads in one block. The rest is counted in one line.
inline constexpr qsizetype MaxBlockLines = 200;
// The log lines of a private message's block: its head, the lines shown, the count of the rest
// when there is one, its foot.
inline qsizetype blockLogLines(qsizetype lines) {
    return 2 + std::min(lines, MaxBlockLines) + (lines > MaxBlockLines ? 1 : 0);
}

const char* menuCommandName(MenuCommand command);
const char* popupItemName(PopupItem item);

class ChatView {
public:
    virtual ~ChatView() = default;

    // Memo1, the log view.
    virtual void logAppend(const QByteArray& line) = 0;
    virtual void logClear() = 0;

    // ListBox1, the roster view.
    virtual void rosterAdd(const QByteArray& text) = 0;
    virtual void rosterSet(int index, const QByteArray& text) = 0; // an index outside does nothing
    virtual void rosterDelete(int index) = 0;                      // an index outside does nothing
    virtual void rosterClear() = 0;
    virtual int rosterCount() const = 0;
    virtual int rosterSelection() const = 0; // -1 when no item is selected

    // Edit1, the input line.
    virtual QByteArray inputText() const = 0;
    virtual void setInputText(const QByteArray& text) = 0;
    // Focus to the input line; coming from another control selects its whole text.
    virtual void focusInput() = 0;
    virtual void pasteIntoInput() = 0;       // the clipboard's text, if any, into the input line
    virtual void copyInputSelection() = 0;   // the selected text, if any, to the clipboard

    // Button1, the action button.
    virtual void setButtonCaption(const QByteArray& text) = 0;

    // The chat window.
    virtual void setCaption(const QByteArray& text) = 0;
    virtual QByteArray caption() const = 0;
    virtual void setApplicationTitle(const QByteArray& text) = 0;
    virtual void setMenuEnabled(MenuCommand command, bool enabled) = 0;
    virtual void setPopupItemVisible(PopupItem item, bool visible) = 0;
    virtual void setAutoPopup(bool on) = 0;
    virtual void showMsgWindow() = 0;

    // The desktop.
    virtual void setClipboard(const QByteArray& text) = 0;
    virtual void playSound(const QByteArray& fileName) = 0;
    // Something arrived for the user: while the program is not the active application the window
    // asks for attention and the desktop may show a notification of it.
    virtual void noticeArrival(const Arrival& arrival) = 0;
};
