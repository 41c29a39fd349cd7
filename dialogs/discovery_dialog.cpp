/*
 * Searches for hosts and lets the user pick one. Showing the dialog or pressing the refresh button
 * runs search(), which empties the list and starts the query; the query then reports back through
 * three callbacks that add a row, mark a row or end the search. The list widget is the only store
 * of results: the address column identifies a host when a conflict is reported and supplies the
 * chosen address at the end.
 */
#include "discovery_dialog.h"

#include "form_style.h"
#include "platform/console_text.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum Column { NameColumn, AddressColumn, ParticipantsColumn };

// Shared by the constructor and search(), so the label reads the same before and during a search.
QString searchingText() { return QStringLiteral("サーバーを探しています..."); }

} // namespace

// The parameters targets and port hide the members of the same name. In the constructor's body
// targets would mean the list already moved from.
DiscoveryDialog::DiscoveryDialog(QWidget* parent, QList<QHostAddress> targets, quint16 port)
    : QDialog(parent), hostList(new QTreeWidget(this)), statusLabel(new QLabel(searchingText(), this)),
      refreshButton(new QPushButton(QStringLiteral("再検索(&R)"), this)),
      connectButton(new QPushButton(QStringLiteral("接続(&C)"), this)),
      cancelButton(new QPushButton(QStringLiteral("キャンセル"), this)), targets(std::move(targets)), port(port) {
    setObjectName(QStringLiteral("DiscoveryDialog"));
    setWindowTitle(QStringLiteral("サーバーを探す"));
    setFont(formFont(13));
    resize(420, 260);
    hostList->setObjectName(QStringLiteral("hostList"));
    hostList->setHeaderLabels({QStringLiteral("名前"), QStringLiteral("アドレス"), QStringLiteral("参加者")});
    hostList->setRootIsDecorated(false);
    hostList->setAllColumnsShowFocus(true);
    // With the last section no longer stretched, the name column alone takes up the spare width.
    hostList->header()->setStretchLastSection(false);
    hostList->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connectButton->setObjectName(QStringLiteral("connectButton"));
    connectButton->setDefault(true);
    // Disabled until a row is current; the currentItemChanged handler below switches it from then
    // on.
    connectButton->setEnabled(false);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refreshButton);
    buttons->addStretch();
    buttons->addWidget(connectButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hostList);
    layout->addWidget(statusLabel);
    layout->addLayout(buttons);

    // The callbacks capture this, which holds because query is a member and goes before the base
    // class deletes the child widgets they use.
    query.onFound = [this](const FoundHost& host) { addHost(host); };
    query.onConflicting = [this](const FoundHost& host) { markConflicting(host); };
    query.onFinished = [this] { searchDone(); };
    connect(refreshButton, &QPushButton::clicked, this, &DiscoveryDialog::search);
    connect(connectButton, &QPushButton::clicked, this, &DiscoveryDialog::choose);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(hostList, &QTreeWidget::itemActivated, this, &DiscoveryDialog::choose);
    connect(hostList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { connectButton->setEnabled(current != nullptr); });
}

void DiscoveryDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    centreOnScreen(*this);
    search();
}

// The refresh button stays disabled until searchDone(), so the user cannot start a second search
// over a running one. Clearing the list also deletes its items, so no pointer to a row may be kept
// across searches.
void DiscoveryDialog::search() {
    hostList->clear();
    statusLabel->setText(searchingText());
    refreshButton->setEnabled(false);
    query.start(targets, port);
}

void DiscoveryDialog::addHost(const FoundHost& host) {
    // Created with the list as parent, the item is appended to it and owned by it.
    auto* item = new QTreeWidgetItem(hostList);
    // A host's name is a peer's text: its control characters are shown, never obeyed.
    item->setText(NameColumn, QString::fromUtf8(consoleText(host.name)));
    item->setText(AddressColumn, host.address.toString());
    item->setText(ParticipantsColumn, QString::number(host.participants));
    item->setTextAlignment(ParticipantsColumn, Qt::AlignRight | Qt::AlignVCenter);
    // The first host to answer becomes current, which enables the connect button. Later answers
    // leave the current row alone, so a selection the user has made does not jump.
    if (!hostList->currentItem())
        hostList->setCurrentItem(item);
}

// Somebody else may be answering in the host's name: the user sees it before choosing.
void DiscoveryDialog::markConflicting(const FoundHost& host) {
    for (int i = 0; i < hostList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = hostList->topLevelItem(i);
        // Both sides come from QHostAddress::toString, so the texts compare reliably. The note
        // goes into the name column because choose() reads the address column and must find a bare
        // address there. A host without a row changes nothing.
        if (item->text(AddressColumn) == host.address.toString())
            item->setText(NameColumn, item->text(NameColumn) + QStringLiteral("（応答が食い違っています）"));
    }
}

void DiscoveryDialog::searchDone() {
    refreshButton->setEnabled(true);
    const int found = hostList->topLevelItemCount();
    statusLabel->setText(found == 0 ? QStringLiteral("サーバーが見つかりません。")
                                    : QStringLiteral("%1 台のサーバーが見つかりました。").arg(found));
}

void DiscoveryDialog::choose() {
    const QTreeWidgetItem* item = hostList->currentItem();
    // Guards against a call with no current row: the dialog stays open and chosen keeps its value.
    if (!item)
        return;
    chosen = item->text(AddressColumn);
    accept();
}
