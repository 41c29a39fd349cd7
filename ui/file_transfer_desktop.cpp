/*
 * Turns popup, menu and drag-and-drop gestures into file offers and into opening the transfers
 * window. The constructor adds its actions and event filters to the widgets of the form and the
 * message window. A popup click takes the roster selection and asks for a path, a drop goes
 * through eventFilter and dropTarget, and both end in offerFile with a roster index. A negative
 * index means no recipient and stops either path before an offer.
 */
#include "file_transfer_desktop.h"

#include "chat/main.h"
#include "chat_form.h"
#include "dialogs/Msg2User.h"
#include "file_transfers.h"
#include "roster_view.h"
#include "transfers_window.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>

FileTransferDesktop::FileTransferDesktop(ChatForm& form, TMsgWindow& msgWindow, TChatWindow& chat,
                                         TransferList& transfers)
    : QObject(&form), form(form), msgWindow(msgWindow), chat(chat), transfers(transfers) {
    pmSendFile = new QAction(QStringLiteral("ファイルを送る(&F)..."), form.PopupMenu1);
    pmSendFile->setObjectName(QStringLiteral("pmSendFile"));
    form.PopupMenu1->insertAction(form.pmSendIP, pmSendFile);
    // Shown with the private message item: a file goes to anyone a message may go to.
    connect(form.PopupMenu1, &QMenu::aboutToShow, this,
            [this] { pmSendFile->setVisible(this->form.pmSendMsg->isVisible()); });
    connect(pmSendFile, &QAction::triggered, this, [this] { pmSendFileClick(); });

    QMenu* mmFile = new QMenu(QStringLiteral("ファイル(&F)"), form.MainMenu1);
    mmFile->setObjectName(QStringLiteral("mmFile"));
    mmTransfers = mmFile->addAction(QStringLiteral("転送一覧(&T)..."));
    mmTransfers->setObjectName(QStringLiteral("mmTransfers"));
    const QMenu* help = form.MainMenu1->findChild<QMenu*>(QStringLiteral("mmHelpG"));
    // With no mmHelpG menu found, the null action makes insertMenu append the new menu at the end
    // of the bar.
    form.MainMenu1->insertMenu(help ? help->menuAction() : nullptr, mmFile);
    connect(mmTransfers, &QAction::triggered, this, [this] { mmTransfersClick(); });

    transfersWindow = new TransfersWindow(transfers, &form);
    askFile = [this] { return QFileDialog::getOpenFileName(&this->form, QStringLiteral("送るファイル")); };

    for (QWidget* target : {static_cast<QWidget*>(form.ListBox1), static_cast<QWidget*>(&msgWindow),
                            static_cast<QWidget*>(msgWindow.Memo1)})
        target->setAcceptDrops(true);
    // Qt delivers drops on a list or text box to its viewport, not to the box itself, so the
    // filter has to watch the viewports.
    form.ListBox1->viewport()->installEventFilter(this);
    msgWindow.installEventFilter(this);
    msgWindow.Memo1->viewport()->installEventFilter(this);
}

void FileTransferDesktop::pmSendFileClick() {
    const int index = form.rosterSelection();
    if (index < 0)
        return;
    const QString path = askFile();
    if (!path.isEmpty())
        offerFile(chat, transfers, index, path);
}

void FileTransferDesktop::mmTransfersClick() {
    transfersWindow->show();
    transfersWindow->raise();
    transfersWindow->activateWindow();
}

QStringList FileTransferDesktop::localFiles(const QMimeData* data) {
    QStringList files;
    // Remote URLs and folders are left out: a drag of two local files and one folder yields two
    // paths.
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                files.append(url.toLocalFile());
    return files;
}

int FileTransferDesktop::dropTarget(QObject* watched, const QDropEvent& event) const {
    if (localFiles(event.mimeData()).isEmpty())
        return -1;
    if (watched == form.ListBox1->viewport()) {
        const QListWidgetItem* item = form.ListBox1->itemAt(event.position().toPoint());
        return item ? form.ListBox1->row(item) : -1;
    }
    return form.rosterSelection(); // the private message window writes to the selected participant
}

bool FileTransferDesktop::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // Drag enter and drag move events derive from QDropEvent, so one cast serves all three types.
    auto& drop = *static_cast<QDropEvent*>(event);
    const int index = dropTarget(watched, drop);
    // Files over nobody, or over the user's own entry, are refused but still consumed, so that the
    // box's own handling does not take them as text.
    if (index < 0 || index == chat.myIndex()) {
        if (localFiles(drop.mimeData()).isEmpty())
            return false; // text and the like: the box's own drop
        drop.ignore();
        return true;
    }
    // Enter and move are accepted too, because Qt sends a drop only after an accepted drag; offers
    // are made on the drop alone, one per file.
    drop.acceptProposedAction();
    if (type == QEvent::Drop)
        for (const QString& path : localFiles(drop.mimeData()))
            offerFile(chat, transfers, index, path);
    return true;
}
