// ChatForm: the chat window over Qt Widgets. It builds the window's controls, menus and layout,
// carries out the view surface for the chat logic (TChatWindow), and hands every event of the
// window and its controls to the logic's handler, or to one of its own commands: the close
// confirmation, clearing and saving the log, help, version, the user name and exit.
#pragma once

#include "chat/chat_view.h"
#include "notices.h"
#include "platform/desktop_notifier.h"
#include "platform/discovery.h"
#include "platform/sound.h"
#include "reply_book.h"

#include <QHash>
#include <QMainWindow>
#include <functional>
#include <optional>

class HelpViewer;
class InputLine;
class LogView;
class LogSaveDialog;
class QPushButton;
class QSplitter;
class RosterView;
class TAboutBox;
class TChatWindow;
class TMsgWindow;
class TUserNameDialog;

class ChatForm : public QMainWindow, public ChatView {
public:
    // The windows that the form's commands open, created after the form.
    struct Dialogs {
        TUserNameDialog& userName;
        TMsgWindow& msgWindow;
        TAboutBox& aboutBox;
    };

    // Sizes of the client area: the roster view's width, and the window's first and least size.
    static constexpr int RosterWidth = 141;
    static constexpr QSize FirstSize{500, 400};
    static constexpr QSize LeastSize{300, 200};
    static constexpr const char* HelpFile = "mirurin.hlp";

    ChatForm();
    // The logic behind the window's events; set once, before the window is shown.
    void attach(TChatWindow& chat, const Dialogs& dialogs);

    // The application title, which the caption rule keeps equal to the caption. A Linux desktop's
    // task bar shows the window's own title; this text titles the standard error report.
    QString applicationTitle() const { return appTitle; }

    // Where the search for hosts asks: the machine's own network. Tests put loopback here.
    std::function<QList<QHostAddress>()> discoveryTargets = discovery::broadcastTargets;
    // Every notice the desktop is given, also where no notification service shows it (the trace).
    std::function<void(const Notice&)> onNotice;

    // The controls, named as in the form.
    QWidget* Panel1;
    LogView* Memo1;
    QSplitter* Splitter1;
    QMenu* PopupMenu1;
    RosterView* ListBox1;
    InputLine* Edit1;
    QPushButton* Button1;
    QMenuBar* MainMenu1;
    QAction* mmToServer;
    QAction* mmFindServer;
    QAction* mmDisconnect;
    QAction* mmStartOnServer;
    QAction* Exit;
    QAction* mmUserName;
    QAction* mmDiscoverable;
    QAction* mmNotifyChatLines;
    QAction* mmNotifyMessages;
    QAction* mmLogClear;
    QAction* mmLogOutput;
    QAction* mmHelp;
    QAction* mmVersionInfo;
    QAction* pmSendMsg;
    QAction* pmBeep;
    QAction* pmSendIP;
    QAction* pmKickUser;
    LogSaveDialog* SaveDialog1;

    // The view surface.
    void logAppend(const QByteArray& line) override;
    void logClear() override;
    void rosterAdd(const QByteArray& text) override;
    void rosterSet(int index, const QByteArray& text) override;
    void rosterDelete(int index) override;
    void rosterClear() override;
    int rosterCount() const override;
    int rosterSelection() const override;
    QByteArray inputText() const override;
    void setInputText(const QByteArray& text) override;
    void focusInput() override;
    void pasteIntoInput() override;
    void copyInputSelection() override;
    void setButtonCaption(const QByteArray& text) override;
    void setCaption(const QByteArray& text) override;
    QByteArray caption() const override;
    void setApplicationTitle(const QByteArray& text) override;
    void setMenuEnabled(MenuCommand command, bool enabled) override;
    void setPopupItemVisible(PopupItem item, bool visible) override;
    void setAutoPopup(bool on) override;
    void showMsgWindow() override;
    void setClipboard(const QByteArray& text) override;
    void playSound(const QByteArray& fileName) override;
    void noticeArrival(const Arrival& arrival) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Building (chat_form_layout.cpp, chat_form_menus.cpp).
    void buildControls();
    void buildMainMenu();
    void buildPopupMenu();
    void buildSaveDialog();
    void FormResize();

    // Wiring the events to the handlers.
    void wireEvents();
    void runGuarded(void (TChatWindow::*handler)());
    void runGuarded(void (ChatForm::*command)());
    bool takeDefaultButtonKey(QObject* watched, const QKeyEvent& key);
    bool Edit1KeyDown(const QKeyEvent& key); // true when it took the key
    void applicationStateChanged(Qt::ApplicationState state);
    QAction* menuItem(MenuCommand command) const;
    QAction* popupItem(PopupItem item) const;

    // The window's own commands (chat_form_commands.cpp).
    bool FormClose();
    void mmLogClearClick();
    void mmLogOutputClick();
    void mmHelpClick();
    void mmVersionInfoClick();
    void ExitClick() { close(); }
    void mmUserNameClick();
    void mmFindServerClick();
    void mmDiscoverableClick(bool on);
    void switchClick(QAction* item, const char* setting, bool on);
    void noticeClicked(const DesktopNotifier::Activation& click);
    TMsgWindow* openReply(quint64 subject);
    static void activate(QWidget& window, const QString& activationToken);

    TChatWindow* chat = nullptr;
    std::optional<Dialogs> dialogs;
    QWidget* clientArea;
    HelpViewer* helpViewer;
    SoundPlayer sound;
    Notices notices;
    DesktopNotifier* notifier;
    ReplyBook replies;
    bool programActive = false; // the last activation notice the logic was given
    QString appTitle = QStringLiteral("みるりん");
};
