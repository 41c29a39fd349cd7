// The chat window's own commands: the close confirmation, the log's clearing and saving, help,
// the version dialog, the user name, the search for hosts and whether others can find this host.
#include "chat_form.h"

#include "chat/main.h"
#include "dialogs/discovery_dialog.h"
#include "dialogs/length_limited_edit.h"
#include "dialogs/message_box.h"
#include "dialogs/usrNameDlg.h"
#include "dialogs/ver_info.h"
#include "log_file.h"
#include "log_save_dialog.h"
#include "log_view.h"
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "platform/help_viewer.h"
#include "platform/settings_store.h"

namespace {

bool confirmClosing(QWidget* window, const QString& question) {
    return message_box::askOkCancel(window, QStringLiteral("警告"), question);
}

} // namespace

// Hosting asks first, then a joined chat; either answer of the first leaves the second to ask.
bool ChatForm::FormClose() {
    bool closing = true;
    if (chat->isHosting()) {
        if (confirmClosing(this, QStringLiteral("サーバー中ですが終了しますか？")))
            chat->closeServer();
        else
            closing = false;
    }
    if (chat->isJoined() && chat->connecting() != 0) {
        if (confirmClosing(this, QStringLiteral("接続中ですが終了しますか？")))
            chat->closeClient();
        else
            closing = false;
    }
    return closing;
}

void ChatForm::mmLogClearClick() { Memo1->clearLines(); }

void ChatForm::mmLogOutputClick() {
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QString path = SaveDialog1->selectedFiles().value(0);
    // The next save proposes this file again, under the file type chosen now.
    SaveDialog1->selectFile(path);
    log_file::write(path, Memo1->lines());
}

void ChatForm::mmHelpClick() { helpViewer->showContents(QString::fromLatin1(HelpFile)); }

void ChatForm::mmVersionInfoClick() { dialogs->aboutBox.exec(); }

void ChatForm::mmUserNameClick() {
    TUserNameDialog& dialog = dialogs->userName;
    dialog.Edit1->setText(cp932::toUnicode(chat->myName()));
    if (dialog.exec() == QDialog::Accepted)
        chat->changeUserName(cp932::fromUnicode(dialog.Edit1->text()));
}

void ChatForm::mmFindServerClick() {
    DiscoveryDialog dialog(this, discoveryTargets(), chat->port());
    // Socket events go on while the dialog is open: a chat may have begun meanwhile.
    if (dialog.exec() != QDialog::Accepted || !chat->isIdle())
        return;
    // As if the user had typed the address: the connect action takes it from the input line.
    setInputText(cp932::fromUnicode(dialog.chosenAddress()));
    chat->mmToServerClick();
}

void ChatForm::mmDiscoverableClick(bool on) {
    try {
        chat->setDiscoverable(on);
    } catch (const AppError&) {
        mmDiscoverable->setChecked(!on); // the store refused: the mark shows what is stored
        throw;
    }
}

void ChatForm::switchClick(QAction* item, const char* setting, bool on) {
    try {
        settings_store::writeSwitch(setting, on);
    } catch (const AppError&) {
        item->setChecked(!on); // the store refused: the mark shows what is stored
        throw;
    }
}
