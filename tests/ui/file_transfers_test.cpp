// Files on the desktop: the roster popup's item, a file dropped on a roster item or on the
// private message window, and the transfers window following a fetch the test feeds by hand.
#include "desktop_fixture.h"
#include "files/file_offer.h"
#include "files/transfer_list.h"
#include "ui/file_transfers.h"
#include "ui/transfers_window.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>

namespace {

// The offer in the last message a raw participant received, if it is one.
std::optional<file_offer::Offer> lastOffer(const RawPeer& peer) {
    if (peer.messages().isEmpty())
        return std::nullopt;
    const QByteArray message = peer.messages().last();
    return message.startsWith("m0:") ? file_offer::fromMessageText(message.sliced(3)) : std::nullopt;
}

// Drops the files on widget at pos, as a drag from a file manager ends.
bool drop(QWidget* widget, QPoint pos, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(pos, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(pos), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &dropped);
    return dropped.isAccepted();
}

} // namespace

class FileTransfersTest : public QObject {
    Q_OBJECT

    // The desktop hosting, with one participant by hand, and a file to offer it.
    struct Hosting {
        DesktopFixture desktop;
        std::unique_ptr<RawPeer> peer;
        QTemporaryDir dir;
        QString file = dir.filePath(QStringLiteral("memo.txt"));
        Hosting() {
            peer = desktop.host() ? desktop.joinRaw("peer") : nullptr;
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write("hello world");
        }
    };

private slots:
    void thePopupOffersAFile() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        FileTransferDesktop& files = hosting.desktop.windows.files;
        hosting.desktop.select(1);
        emit form.PopupMenu1->aboutToShow();
        QVERIFY(files.pmSendFile->isVisible());
        QCOMPARE(files.pmSendFile->text(), QStringLiteral("ファイルを送る(&F)..."));
        files.askFile = [&] { return hosting.file; };
        files.pmSendFile->trigger();
        QTRY_VERIFY(lastOffer(*hosting.peer));
        const auto offer = lastOffer(*hosting.peer);
        QCOMPARE(offer->name, QStringLiteral("memo.txt"));
        QCOMPARE(offer->bytes, 11);
        QCOMPARE(offer->sha256,
                 QByteArray("b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9"));
    }

    void aFileDroppedOnARosterItemGoesToThatParticipant() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        RosterView& roster = *hosting.desktop.form.ListBox1;
        const QPoint own = roster.visualItemRect(roster.item(0)).center();
        const QPoint peer = roster.visualItemRect(roster.item(1)).center();
        QVERIFY(!drop(roster.viewport(), own, {QUrl::fromLocalFile(hosting.file)})); // not to oneself
        QVERIFY(drop(roster.viewport(), peer, {QUrl::fromLocalFile(hosting.file)}));
        QTRY_VERIFY(lastOffer(*hosting.peer));
        QCOMPARE(roster.selection(), -1); // a drop is no selection
    }

    void aFileDroppedOnThePrivateMessageWindowGoesToItsRecipient() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        hosting.desktop.select(1);
        TMsgWindow& window = hosting.desktop.windows.msgWindow;
        window.show();
        QVERIFY(drop(window.Memo1->viewport(), {5, 5}, {QUrl::fromLocalFile(hosting.file)}));
        QTRY_VERIFY(lastOffer(*hosting.peer));
        QCOMPARE(window.Memo1->toPlainText(), QString()); // the box did not take the file's name
        // Text is still the box's own to take.
        QMimeData text;
        text.setText(QStringLiteral("hi"));
        QDragEnterEvent enter({5, 5}, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.Memo1->viewport(), &enter);
        QVERIFY(enter.isAccepted());
    }

    // An offer from a program of the test's own, which serves the file by hand: the window shows
    // where the fetch is, and opens only from the menu.
    void theTransfersWindowFollowsTheFetch() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray content(400'000, 'x');
        const file_offer::Offer offer{server.serverPort(),
                                      content.size(),
                                      QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex(),
                                      file_offer::newToken(),
                                      {"127.0.0.1"},
                                      QStringLiteral("data.bin")};
        hosting.peer->send("m0:" + file_offer::messageText(offer));
        FileTransferDesktop& files = hosting.desktop.windows.files;
        TransfersWindow& window = *files.transfersWindow;
        QTRY_VERIFY(window.row(1));
        QVERIFY(!window.isVisible()); // a peer's message opens no window
        QVERIFY(hosting.desktop.form.Memo1->lines().contains(
            cp932::fromUnicode(QStringLiteral("<peer> からファイル「data.bin」(390.6 KB) が届きました"))));

        files.mmTransfers->trigger();
        QVERIFY(window.isVisible());
        QTreeWidgetItem* row = window.row(1);
        QCOMPARE(row->text(TransfersWindow::State), QStringLiteral("受け取るかどうか選べます"));
        window.list->setCurrentItem(row);
        QVERIFY(window.bnAccept->isEnabled() && window.bnReject->isEnabled());
        window.askFolder = [&](const QString&) { return hosting.dir.filePath(QStringLiteral("in")); };
        window.bnAccept->click();

        QTRY_VERIFY(server.hasPendingConnections());
        std::unique_ptr<QTcpSocket> fetch(server.nextPendingConnection());
        QTRY_VERIFY(fetch->canReadLine());
        QCOMPARE(fetch->readLine(), "MIRURIN-GET 1 " + offer.token + " 0\n");
        fetch->write("OK 400000\n" + content.left(100'000));
        const auto bar = [&] {
            return static_cast<QProgressBar*>(window.list->itemWidget(row, TransfersWindow::Progress));
        };
        QTRY_COMPARE(bar()->value(), 25);
        QCOMPARE(row->text(TransfersWindow::State), QStringLiteral("受信中"));
        QVERIFY(window.bnCancel->isEnabled());
        QVERIFY(!window.bnAccept->isEnabled());
        fetch->write(content.mid(100'000));
        fetch->disconnectFromHost();
        QTRY_COMPARE(row->text(TransfersWindow::State), QStringLiteral("完了"));
        QCOMPARE(bar()->value(), 100);
        QVERIFY(window.bnOpenFolder->isEnabled());
        const QString saved = hosting.dir.filePath(QStringLiteral("in/data.bin"));
        QCOMPARE(QFileInfo(saved).size(), 400'000);
        // Where it is, as the system writes a path (C:\Users\... on Windows).
        QVERIFY(hosting.desktop.form.Memo1->lines().contains(cp932::fromUnicode(
            QStringLiteral("ファイル「data.bin」を受け取りました: ") + QDir::toNativeSeparators(saved))));
        QVERIFY(transferLine(*hosting.desktop.windows.transfers.find(1))
                    .endsWith(' ' + QDir::toNativeSeparators(saved).toUtf8())); // the console's /files
    }
};

QTEST_MAIN(FileTransfersTest)
#include "file_transfers_test.moc"
