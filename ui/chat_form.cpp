#include "chat_form.h"

#include "chat/main.h"
#include "dialogs/Msg2User.h"
#include "dialogs/form_style.h"
#include "input_line.h"
#include "log_view.h"
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "platform/help_viewer.h"
#include "platform/settings_store.h"
#include "platform/visible_text.h"
#include "roster_view.h"
#include "window_placement.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <functional>

namespace {

QString unicode(const QByteArray& sjis) { return cp932::toUnicode(sjis); }

bool isEnter(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

} // namespace

ChatForm::ChatForm()
    : clientArea(new QWidget(this)), helpViewer(new HelpViewer(this)), notifier(new DesktopNotifier(this)) {
    setObjectName(QStringLiteral("ChatWindow"));
    setWindowTitle(QStringLiteral("みるりん"));
    setFont(formFont(13));
    setCentralWidget(clientArea);
    buildMainMenu();
    buildPopupMenu();
    buildControls();
    buildSaveDialog();
    wireEvents();
    setMinimumSize(LeastSize);
    resize(FirstSize);
    centreOnScreen(*this);
    Edit1->setFocus();
}

void ChatForm::attach(TChatWindow& chat, const Dialogs& dialogs) {
    this->chat = &chat;
    this->dialogs.emplace(dialogs);
    programActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    mmDiscoverable->setChecked(settings_store::readDiscoverable());
    mmNotifyChatLines->setChecked(settings_store::readNotifyChatLines());
    mmNotifyMessages->setChecked(settings_store::readNotifyMessages());
}

void ChatForm::wireEvents() {
    const auto onTrigger = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, [this, handler] { runGuarded(handler); });
    };
    onTrigger(mmToServer, &TChatWindow::mmToServerClick);
    onTrigger(mmDisconnect, &TChatWindow::mmDisconnectClick);
    onTrigger(mmStartOnServer, &TChatWindow::mmStartOnServerClick);
    onTrigger(Exit, &ChatForm::ExitClick);
    onTrigger(mmUserName, &ChatForm::mmUserNameClick);
    onTrigger(mmFindServer, &ChatForm::mmFindServerClick);
    connect(mmDiscoverable, &QAction::triggered, this,
            [this](bool on) { app_error::guarded([this, on] { mmDiscoverableClick(on); }); });
    for (const auto& [action, setting] : {std::pair{mmNotifyChatLines, settings_store::NotifyChatLines},
                                          std::pair{mmNotifyMessages, settings_store::NotifyMessages}})
        connect(action, &QAction::triggered, this, [this, action = action, setting = setting](bool on) {
            app_error::guarded([&] { switchClick(action, setting, on); });
        });
    notifier->onActivated = [this](const DesktopNotifier::Activation& click) { noticeClicked(click); };
    onTrigger(mmLogClear, &ChatForm::mmLogClearClick);
    onTrigger(mmLogOutput, &ChatForm::mmLogOutputClick);
    onTrigger(mmHelp, &ChatForm::mmHelpClick);
    onTrigger(mmVersionInfo, &ChatForm::mmVersionInfoClick);
    onTrigger(pmSendMsg, &TChatWindow::pmSendMsgClick);
    onTrigger(pmBeep, &TChatWindow::pmBeepClick);
    onTrigger(pmSendIP, &TChatWindow::pmSendIPClick);
    onTrigger(pmKickUser, &TChatWindow::pmKickUserClick);
    connect(Button1, &QPushButton::clicked, this, [this] { runGuarded(&TChatWindow::Button1Click); });
    ListBox1->onUserSelection = [this] { runGuarded(&TChatWindow::ListBox1Click); };
    ListBox1->onPopup = [this] { runGuarded(&TChatWindow::PopupMenu1Popup); };
    for (QWidget* control : QWidgetList{Edit1, ListBox1, Button1})
        control->installEventFilter(this);
    clientArea->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &ChatForm::applicationStateChanged);
}

void ChatForm::runGuarded(void (TChatWindow::*handler)()) {
    app_error::guarded([this, handler] { std::invoke(handler, chat); });
}

void ChatForm::runGuarded(void (ChatForm::*command)()) {
    app_error::guarded([this, command] { std::invoke(command, this); });
}

bool ChatForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clientArea && event->type() == QEvent::Resize)
        FormResize();
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (takeDefaultButtonKey(watched, key) || (watched == Edit1 && Edit1KeyDown(key)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Button1 is the window's default button: Enter with no Shift, Ctrl or Alt in Edit1, ListBox1 or
// on Button1 clicks it once, and no control's own key handling sees that key.
bool ChatForm::takeDefaultButtonKey(QObject* watched, const QKeyEvent& key) {
    const Qt::KeyboardModifiers held =
        key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (!isEnter(key) || held != Qt::NoModifier)
        return false;
    if (watched != Edit1 && watched != ListBox1 && watched != Button1)
        return false;
    Button1->click();
    return true;
}

// Enter with Shift or Ctrl held, which the default button leaves to the input line.
bool ChatForm::Edit1KeyDown(const QKeyEvent& key) {
    if (!isEnter(key))
        return false;
    runGuarded(&TChatWindow::Button1Click);
    return true;
}

// The logic hears of the program's activation only when it changes; moving between the program's
// own windows keeps the application active and is no change.
void ChatForm::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active == programActive)
        return;
    programActive = active;
    if (active) { // the user is back and sees for themselves
        notifier->closeAll();
        notices.reset();
        replies.clear();
    }
    app_error::guarded([&] { chat->WMActivateApp(active); });
}

void ChatForm::closeEvent(QCloseEvent* event) {
    bool closing = true;
    app_error::guarded([&] { closing = FormClose(); });
    event->setAccepted(closing);
}

void ChatForm::logAppend(const QByteArray& line) { Memo1->appendLine(line); }

void ChatForm::logClear() { Memo1->clearLines(); }

void ChatForm::rosterAdd(const QByteArray& text) { ListBox1->addText(visibleText(unicode(text))); }

void ChatForm::rosterSet(int index, const QByteArray& text) { ListBox1->setText(index, visibleText(unicode(text))); }

void ChatForm::rosterDelete(int index) { ListBox1->remove(index); }

void ChatForm::rosterClear() { ListBox1->removeAll(); }

int ChatForm::rosterCount() const { return ListBox1->count(); }

int ChatForm::rosterSelection() const { return ListBox1->selection(); }

QByteArray ChatForm::inputText() const { return cp932::fromUnicode(Edit1->text()); }

void ChatForm::setInputText(const QByteArray& text) { Edit1->setText(unicode(text)); }

void ChatForm::focusInput() { Edit1->setFocus(Qt::OtherFocusReason); }

void ChatForm::pasteIntoInput() { Edit1->paste(); }

void ChatForm::copyInputSelection() { Edit1->copy(); }

void ChatForm::setButtonCaption(const QByteArray& text) { Button1->setText(unicode(text)); }

void ChatForm::setCaption(const QByteArray& text) { setWindowTitle(unicode(text)); }

QByteArray ChatForm::caption() const { return cp932::fromUnicode(windowTitle()); }

void ChatForm::setApplicationTitle(const QByteArray& text) { appTitle = unicode(text); }

void ChatForm::setMenuEnabled(MenuCommand command, bool enabled) {
    menuItem(command)->setEnabled(enabled);
    // The search ends in the connect action, so it is there whenever the connect command is.
    if (command == MenuCommand::ToServer)
        mmFindServer->setEnabled(enabled);
}

QAction* ChatForm::menuItem(MenuCommand command) const {
    switch (command) {
    case MenuCommand::StartOnServer:
        return mmStartOnServer;
    case MenuCommand::ToServer:
        return mmToServer;
    case MenuCommand::UserName:
        return mmUserName;
    }
    Q_UNREACHABLE();
}

void ChatForm::setPopupItemVisible(PopupItem item, bool visible) { popupItem(item)->setVisible(visible); }

QAction* ChatForm::popupItem(PopupItem item) const {
    switch (item) {
    case PopupItem::KickUser:
        return pmKickUser;
    case PopupItem::SendMsg:
        return pmSendMsg;
    case PopupItem::Beep:
        return pmBeep;
    }
    Q_UNREACHABLE();
}

void ChatForm::setAutoPopup(bool on) { ListBox1->setAutoPopup(on); }

void ChatForm::showMsgWindow() {
    TMsgWindow& window = dialogs->msgWindow;
    window.show();
    window.raise();
    window.activateWindow();
}

void ChatForm::setClipboard(const QByteArray& text) { QGuiApplication::clipboard()->setText(unicode(text)); }

void ChatForm::playSound(const QByteArray& fileName) { sound.play(unicode(fileName)); }

void ChatForm::noticeArrival(const Arrival& arrival) {
    if (programActive)
        return;
    QApplication::alert(this);
    const std::optional<Notice> notice = notices.take(arrival);
    if (!notice)
        return;
    // The block of a private message is the last of the log.
    const quint64 subject =
        arrival.kind != Arrival::Kind::PrivateMessage
            ? 0
            : replies.add(notice->key, {arrival.senderEntry, arrival.sender,
                                        Memo1->loggedLines() - blockLogLines(arrival.lines.size())});
    notifier->show(int(notice->kind), notice->key, notice->title, notice->body, subject);
    if (onNotice)
        onNotice(*notice);
}

// A click on a notice brings back the chat window; a private message's notice opens over it a
// reply to the message's sender.
void ChatForm::noticeClicked(const DesktopNotifier::Activation& click) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    TMsgWindow* reply =
        Arrival::Kind(click.tag) == Arrival::Kind::PrivateMessage ? openReply(click.subject) : nullptr;
    activate(reply ? static_cast<QWidget&>(*reply) : *this, click.activationToken);
}

// The reply window, addressed to the sender wherever the sender's entry has moved and placed clear
// of the message; none when the sender has left (the log says so) or the notice is not known.
TMsgWindow* ChatForm::openReply(quint64 subject) {
    const ReplyBook::ReplyTo* found = replies.find(subject);
    if (!found)
        return nullptr;
    const std::int32_t index = chat->replyIndex(found->sender, found->name);
    if (index < 0)
        return nullptr;
    ListBox1->select(index);
    chat->ListBox1Click();
    TMsgWindow& window = dialogs->msgWindow;
    const QSize frame = window.size() + (frameGeometry().size() - size());
    const QRect keep = Memo1->linesOnScreen(found->firstLogLine);
    window.openFresh(placeClearOf(frame, frameGeometry(), keep, screen()->availableGeometry()));
    return &window;
}

// A Wayland compositor raises a window only with a token it issued, such as the one the
// notification service asked for on the click. Qt's Wayland platform (6.4 too) takes a token from
// XDG_ACTIVATION_TOKEN when a window asks to be activated, and removes it, as a launched program
// does with its launcher's token; elsewhere the token means nothing and is not kept.
void ChatForm::activate(QWidget& window, const QString& activationToken) {
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(u"wayland"))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window.activateWindow();
}
