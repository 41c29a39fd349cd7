// The transfers window: every offer of this run, in and out, with its name, size, peer, progress,
// speed and time left, and the commands 受け取る, 断る, 中止 and フォルダを開く. Only the menu
// opens it; nothing a peer sends does.
#pragma once

#include <QDialog>
#include <QHash>
#include <QTimer>
#include <functional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TransferList;

class TransfersWindow : public QDialog {
public:
    enum Column { Name, Size, Peer, Direction, Progress, Speed, TimeLeft, State, Columns };

    TransfersWindow(TransferList& transfers, QWidget* parent);

    // The folder 受け取る saves into, asked of the user (the Downloads folder at first); empty
    // when the user gives none. Tests answer in its place.
    std::function<QString(const QString& suggested)> askFolder;

    QTreeWidget* list;
    QPushButton* bnAccept;
    QPushButton* bnReject;
    QPushButton* bnCancel;
    QPushButton* bnOpenFolder;

    // The row of transfer number; null when it has none.
    QTreeWidgetItem* row(int number) const { return rows.value(number); }
    // The number of the chosen row, -1 when none is chosen.
    int chosen() const;

private:
    void showTransfer(int number);
    void showRates();
    void updateButtons();
    void acceptClick();
    void openFolderClick();

    TransferList& transfers;
    QHash<int, QTreeWidgetItem*> rows;
    QString lastFolder;
    QTimer clock; // speed and time left move on between reports
};
