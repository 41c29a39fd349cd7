// The view without a window: the window's state kept in memory, the log handed to a sink.
// The headless program prints the log on standard output; tests read the state and the log.
#pragma once

#include "chat/chat_view.h"
#include "chat/texts.h"
#include "notices.h"

#include <QByteArrayList>
#include <QSet>
#include <functional>

class HeadlessView : public ChatView {
public:
    std::function<void(const QByteArray& line)> onLog;
    std::function<void(const QByteArray& text)> onClipboard; // what is put on the clipboard
    // The notices a desktop would be given while the user is away; no desktop is told of them.
    std::function<void(const Notice& notice)> onNotice;

    void logAppend(const QByteArray& line) override;
    void logClear() override {}
    void rosterAdd(const QByteArray& text) override { roster_.append(text); }
    void rosterSet(int index, const QByteArray& text) override;
    void rosterDelete(int index) override;
    void rosterClear() override;
    int rosterCount() const override { return int(roster_.size()); }
    int rosterSelection() const override { return selection_; }
    QByteArray inputText() const override { return input_; }
    void setInputText(const QByteArray& text) override { input_ = text; }
    void focusInput() override {}
    void pasteIntoInput() override;
    void copyInputSelection() override {}
    void setButtonCaption(const QByteArray& text) override { button_ = text; }
    void setCaption(const QByteArray& text) override { caption_ = text; }
    QByteArray caption() const override { return caption_; }
    void setApplicationTitle(const QByteArray& text) override { title_ = text; }
    void setMenuEnabled(MenuCommand command, bool enabled) override;
    void setPopupItemVisible(PopupItem item, bool visible) override;
    void setAutoPopup(bool on) override { autoPopup_ = on; }
    void showMsgWindow() override {}
    void setClipboard(const QByteArray& text) override;
    void playSound(const QByteArray&) override {}
    void noticeArrival(const Arrival& arrival) override;

    // The program's activation as the user gives it (/away, /back): active at start.
    void setActive(bool active);

    // The user types text into the empty input line, which holds as many characters as the window's.
    void type(const QString& text);
    // The user's side of the roster view: select item index, or none with -1.
    bool select(int index);

    const QByteArrayList& roster() const { return roster_; }
    QByteArray buttonCaption() const { return button_; }
    QByteArray applicationTitle() const { return title_; }
    QByteArray clipboard() const { return clipboard_; }
    bool menuEnabled(MenuCommand command) const { return !disabledMenus_.contains(command); }
    bool popupItemVisible(PopupItem item) const { return !hiddenItems_.contains(item); }
    bool autoPopup() const { return autoPopup_; }

private:
    QByteArrayList roster_;
    int selection_ = -1;
    QByteArray input_, button_, clipboard_;
    // The window's caption and the application title are the program's title until start-up sets them.
    QByteArray caption_ = texts::AppTitle, title_ = texts::AppTitle;
    QSet<MenuCommand> disabledMenus_;
    QSet<PopupItem> hiddenItems_;
    bool autoPopup_ = false;
    bool active_ = true;
    Notices notices_;
};
