// The chat window's main menu and the roster's popup menu, with their captions, access keys and
// shortcuts; the log's save dialog.
#include "chat_form.h"

#include "log_save_dialog.h"

#include <QMenu>
#include <QMenuBar>

namespace {

QMenu* group(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

// The menu owns the action it makes. With no shortcut given, the empty default key sequence leaves
// the action without one.
QAction* item(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

} // namespace

// The constructor runs this before wireEvents, which connects to the actions made here and would
// otherwise use unset pointers. The marks of the checkable items are not set here: attach reads
// them from the settings store.
void ChatForm::buildMainMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* mmConnect = group(MainMenu1, "mmConnect", QStringLiteral("接続&C"));
    mmToServer = item(mmConnect, "mmToServer", QStringLiteral("接続(&C)"));
    mmFindServer = item(mmConnect, "mmFindServer", QStringLiteral("サーバーを探す(&F)..."));
    mmDisconnect = item(mmConnect, "mmDisconnect", QStringLiteral("切断(&D)"));
    // Ctrl+S starts hosting; saving the log has no shortcut.
    mmStartOnServer =
        item(mmConnect, "mmStartOnServer", QStringLiteral("サーバーで起動"), Qt::CTRL | Qt::Key_S);
    Exit = item(mmConnect, "Exit", QStringLiteral("終了(&X)"));
    QMenu* mmSeteings = group(MainMenu1, "mmSeteings", QStringLiteral("設定(&S)"));
    mmUserName = item(mmSeteings, "mmUserName", QStringLiteral("ユーザーネーム(&N)"), Qt::CTRL | Qt::Key_N);
    mmDiscoverable = item(mmSeteings, "mmDiscoverable", QStringLiteral("他の人から見えるようにする"));
    // Being checkable makes triggered carry the new state: a click on an unmarked item hands true
    // to mmDiscoverableClick. Without this the handler would get false on every click.
    mmDiscoverable->setCheckable(true);
    mmNotifyChatLines = item(mmSeteings, "mmNotifyChatLines", QStringLiteral("通知: 発言"));
    mmNotifyChatLines->setCheckable(true);
    mmNotifyMessages =
        item(mmSeteings, "mmNotifyMessages", QStringLiteral("通知: プライベートメッセージとビープ"));
    mmNotifyMessages->setCheckable(true);
    QMenu* mmLog = group(MainMenu1, "mmLog", QStringLiteral("ログ(&L)"));
    mmLogClear = item(mmLog, "mmLogClear", QStringLiteral("消去(&D)"));
    mmLogOutput = item(mmLog, "mmLogOutput", QStringLiteral("出力(&O)"));
    QMenu* mmHelpG = group(MainMenu1, "mmHelpG", QStringLiteral("ヘルプ(&H)"));
    mmHelp = item(mmHelpG, "mmHelp", QStringLiteral("ヘルプ(&H)"));
    mmVersionInfo = item(mmHelpG, "mmVersionInfo", QStringLiteral("バージョン(&A)"));
}

// Must run before buildControls, which dereferences PopupMenu1 to make the roster view. The logic
// shows or hides three of these items through setPopupItemVisible; pmSendIP has no PopupItem
// value, so that call cannot hide it.
void ChatForm::buildPopupMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    pmSendMsg = item(PopupMenu1, "pmSendMsg", QStringLiteral("プライベートメッセージを送る"));
    pmBeep = item(PopupMenu1, "pmBeep", QStringLiteral("ビープを送る"));
    pmSendIP = item(PopupMenu1, "pmSendIP", QStringLiteral("ＩＰをクリップボードにコピーする"));
    pmKickUser = item(PopupMenu1, "pmKickUser", QStringLiteral("チャットから蹴り出す"));
}

// One dialog lives as long as the form, so the file that mmLogOutputClick selects after a save is
// still there to propose at the next.
void ChatForm::buildSaveDialog() {
    SaveDialog1 = new LogSaveDialog(this);
}
