// Files on the desktop: the roster popup's ファイルを送る(&F)..., a file dropped on a roster item
// or on the private message window, and the menu ファイル > 転送一覧 that opens the transfers
// window. Built beside the chat window's own menus and windows, which stay as they are.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class ChatForm;
class QAction;
class QDropEvent;
class QMimeData;
class TChatWindow;
class TMsgWindow;
class TransferList;
class TransfersWindow;

class FileTransferDesktop : public QObject {
public:
    FileTransferDesktop(ChatForm& form, TMsgWindow& msgWindow, TChatWindow& chat, TransferList& transfers);

    // The file the popup's item offers, asked of the user; empty when none. Tests answer in its place.
    std::function<QString()> askFile;

    QAction* pmSendFile;
    QAction* mmTransfers;
    TransfersWindow* transfersWindow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pmSendFileClick();
    void mmTransfersClick();
    // The roster index a drop at this event's place offers to; -1 for none.
    int dropTarget(QObject* watched, const QDropEvent& event) const;
    static QStringList localFiles(const QMimeData* data);

    ChatForm& form;
    TMsgWindow& msgWindow;
    TChatWindow& chat;
    TransferList& transfers;
};
