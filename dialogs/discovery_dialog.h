// The dialog that finds the hosts on the local network: it asks once when it opens and again on
// its button, lists every host that answers (name, address, participants), and closes with the
// chosen host's address on Enter, a double click or its connect button.
#pragma once

#include "platform/discovery_query.h"

#include <QDialog>
#include <QHostAddress>
#include <QList>

class QLabel;
class QPushButton;
class QTreeWidget;

class DiscoveryDialog : public QDialog {
public:
    // Asks the targets on port: the machine's broadcast addresses in the program, loopback in tests.
    DiscoveryDialog(QWidget* parent, QList<QHostAddress> targets, quint16 port);

    // The chosen host's address, once the dialog has been accepted.
    QString chosenAddress() const { return chosen; }

    QTreeWidget* hostList;
    QLabel* statusLabel;
    QPushButton* refreshButton;
    QPushButton* connectButton;
    QPushButton* cancelButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void search();
    void addHost(const FoundHost& host);
    void markConflicting(const FoundHost& host);
    void searchDone();
    void choose();

    DiscoveryQuery query;
    QList<QHostAddress> targets;
    quint16 port;
    QString chosen;
};
