/*
 * Shows the transfers as rows of a tree, with buttons that act on the current row. The list's
 * changed signal brings a transfer's number to showTransfer, which makes or refreshes its row and
 * then has the rates and buttons brought up to date. A clock refreshes the rates between changes.
 * Buttons don't touch the rows: they pass the chosen number to the transfer list, and rows are
 * redrawn when it reports a change.
 */
#include "transfers_window.h"

#include "files/file_offer.h"
#include "files/transfer_list.h"
#include "platform/visible_text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString stateText(const Transfer& t) {
    const bool in = t.direction == Transfer::Direction::In;
    switch (t.state) {
    case Transfer::State::Hashing:
        return QStringLiteral("準備中");
    case Transfer::State::Offered:
        return in ? QStringLiteral("受け取るかどうか選べます") : QStringLiteral("相手を待っています");
    case Transfer::State::Active:
        return in ? QStringLiteral("受信中") : QStringLiteral("送信中");
    case Transfer::State::Done:
        return QStringLiteral("完了");
    case Transfer::State::Failed:
        return QStringLiteral("失敗: %1").arg(t.reason);
    case Transfer::State::Rejected:
        return QStringLiteral("断りました");
    case Transfer::State::Cancelled:
        return QStringLiteral("中止しました");
    }
    return {};
}

// Negative seconds give an empty text. The units grow coarser with the time: 125 seconds show as 2
// minutes 5 seconds, 3725 as 1 hour 2 minutes with the seconds dropped.
QString timeText(qint64 seconds) {
    if (seconds < 0)
        return {};
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 時間 %2 分").arg(seconds / 3600).arg(seconds / 60 % 60);
}

// An empty file would divide by zero, so it stays at 0 until it is done and then jumps to 100.
// Multiplying first keeps the fraction: 512 of 2048 bytes gives 51200 / 2048 = 25, where dividing
// first would give 0.
int percent(const Transfer& t) {
    return t.bytes > 0 ? int(t.done * 100 / t.bytes) : (t.state == Transfer::State::Done ? 100 : 0);
}

} // namespace

TransfersWindow::TransfersWindow(TransferList& transfers, QWidget* parent)
    : QDialog(parent), transfers(transfers) {
    setObjectName(QStringLiteral("TransfersWindow"));
    setWindowTitle(QStringLiteral("転送一覧"));
    list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("TransferList"));
    list->setRootIsDecorated(false);
    list->setColumnCount(Columns);
    list->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("サイズ"), QStringLiteral("相手"),
                           QStringLiteral("向き"), QStringLiteral("進み具合"), QStringLiteral("速さ"),
                           QStringLiteral("残り時間"), QStringLiteral("状態")});
    list->header()->setStretchLastSection(true);
    // Wide enough for their texts at the form's font; the state takes the rest.
    static constexpr int Widths[] = {170, 70, 90, 45, 120, 90, 80};
    // Reads one width for each column before State, so a column added there needs its own entry in
    // Widths.
    for (int column = 0; column < State; ++column)
        list->setColumnWidth(column, Widths[column]);
    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the list
        // could then press one of them.
        b->setAutoDefault(false);
        return b;
    };
    bnAccept = button("bnAccept", QStringLiteral("受け取る(&A)..."));
    bnReject = button("bnReject", QStringLiteral("断る(&R)"));
    bnCancel = button("bnCancel", QStringLiteral("中止(&C)"));
    bnOpenFolder = button("bnOpenFolder", QStringLiteral("フォルダを開く(&O)"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {bnAccept, bnReject, bnCancel, bnOpenFolder})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addLayout(buttons);
    resize(900, 260);

    // Held as a callable that acceptClick runs; an empty result means that no folder was chosen.
    askFolder = [this](const QString& suggested) {
        // A Downloads folder that was never made is no place to start the dialog in.
        const QString start = QDir(suggested).exists() ? suggested : QDir::homePath();
        return QFileDialog::getExistingDirectory(this, QStringLiteral("保存するフォルダ"), start);
    };
    lastFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    connect(&transfers, &TransferList::changed, this, [this](int number) { showTransfer(number); });
    connect(list, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
    connect(bnAccept, &QPushButton::clicked, this, [this] { acceptClick(); });
    // The member is named through this because the constructor's parameter of the same name hides
    // it and is not captured.
    connect(bnReject, &QPushButton::clicked, this, [this] { this->transfers.reject(chosen()); });
    connect(bnCancel, &QPushButton::clicked, this, [this] { this->transfers.cancel(chosen()); });
    connect(bnOpenFolder, &QPushButton::clicked, this, [this] { openFolderClick(); });
    clock.setInterval(1000);
    // Speed and time left are read anew each second, so they keep moving even while no transfer
    // reports a change.
    connect(&clock, &QTimer::timeout, this, [this] { showRates(); });
    clock.start();
    // Transfers that were there before the window get their rows here; later ones come through the
    // signal connected above.
    for (const auto& [number, transfer] : transfers.transfers())
        showTransfer(number);
    updateButtons();
}

// The number comes from the row's own data, not from its position. It is -1 when no row is
// current, which updateButtons and openFolderClick cover by testing what find returns.
int TransfersWindow::chosen() const {
    const QTreeWidgetItem* item = list->currentItem();
    return item ? item->data(Name, Qt::UserRole).toInt() : -1;
}

void TransfersWindow::showTransfer(int number) {
    const Transfer* t = transfers.find(number);
    if (!t)
        return;
    // A reference into rows: an unseen number gets a null entry, which the assignment below fills.
    // The return above keeps unknown numbers from leaving a null there, which showRates would
    // dereference.
    QTreeWidgetItem*& item = rows[number];
    if (!item) {
        item = new QTreeWidgetItem(list);
        item->setData(Name, Qt::UserRole, number);
        auto* bar = new QProgressBar(list);
        bar->setRange(0, 100);
        // The tree takes ownership of the bar, and it is fetched back from the same column for
        // each update.
        list->setItemWidget(item, Progress, bar);
    }
    item->setText(Name, visibleText(t->name));
    item->setText(Size, file_offer::sizeText(t->bytes));
    item->setText(Peer, visibleText(t->peer));
    item->setText(Direction,
                  t->direction == Transfer::Direction::In ? QStringLiteral("受信") : QStringLiteral("送信"));
    // The state goes through visibleText as well because a failure's text includes the transfer's
    // reason.
    item->setText(State, visibleText(stateText(*t)));
    static_cast<QProgressBar*>(list->itemWidget(item, Progress))->setValue(percent(*t));
    showRates();
    updateButtons();
}

// Goes over all rows, and clears both columns of a row whose transfer is not active or no longer
// found, so that no old speed stays behind.
void TransfersWindow::showRates() {
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        const Transfer* t = transfers.find(row.key());
        const bool moving = t && t->state == Transfer::State::Active;
        row.value()->setText(Speed, moving && t->speed() > 0
                                        ? file_offer::sizeText(qint64(t->speed())) + QStringLiteral("/秒")
                                        : QString());
        row.value()->setText(TimeLeft, moving ? timeText(t->secondsLeft()) : QString());
    }
}

void TransfersWindow::updateButtons() {
    const Transfer* t = transfers.find(chosen());
    // in is false without a transfer, so the tests of t->state after it never follow a null
    // pointer.
    const bool in = t && t->direction == Transfer::Direction::In;
    // A failed incoming transfer can be accepted again, but only one still on offer can be
    // rejected.
    bnAccept->setEnabled(in && (t->state == Transfer::State::Offered || t->state == Transfer::State::Failed));
    bnReject->setEnabled(in && t->state == Transfer::State::Offered);
    bnCancel->setEnabled(t && t->isOpen());
    bnOpenFolder->setEnabled(t &&
                             (t->state == Transfer::State::Done || t->direction == Transfer::Direction::Out));
}

void TransfersWindow::acceptClick() {
    // Taken before the dialog opens, since events go on being handled while it is up: the folder
    // goes to the transfer that was current at the click.
    const int number = chosen();
    const QString folder = askFolder(lastFolder);
    if (folder.isEmpty())
        return;
    // Reached only with a chosen folder, so a cancelled dialog leaves the earlier suggestion in
    // place for the next time.
    lastFolder = folder;
    transfers.accept(number, folder);
}

void TransfersWindow::openFolderClick() {
    // Opens the folder that holds the file, not the file itself.
    if (const Transfer* t = transfers.find(chosen()))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(t->path).absolutePath()));
}
