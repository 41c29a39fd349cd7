// The search for hosts from the chat window: the dialog lists the hosts that answer, asks again on
// its button, and on Enter, a double click or its connect button the chosen address goes into the
// input line and the connect action runs. Every query goes to 127.0.0.1 only.
#include "dialogs/discovery_dialog.h"
#include "platform/settings_store.h"
#include "tests/support/chat_harness.h"
#include "tests/support/wait_for.h"
#include "tests/ui/desktop_fixture.h"

#include <QLabel>
#include <QTreeWidget>

namespace {

// A host of this test program's own, and the desktop set to search for it on loopback.
struct SearchSetup {
    DesktopFixture desktop;
    ChatHarness alice{QStringLiteral("alice")};
    quint16 port = 0;

    SearchSetup() {
        desktop.form.discoveryTargets = [] { return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)}; };
        port = alice.host();
        desktop.chat.setPort(port);
    }
};

bool listFilled(DiscoveryDialog& dialog, int count) {
    return waitUntil([&] { return dialog.hostList->topLevelItemCount() == count; }, 3000);
}

bool searchDone(DiscoveryDialog& dialog) {
    return waitUntil([&] { return dialog.refreshButton->isEnabled(); }, 3000);
}

QStringList rowOf(const QTreeWidgetItem& item) { return {item.text(0), item.text(1), item.text(2)}; }

} // namespace

class DiscoveryDialogTest : public QObject {
    Q_OBJECT

private slots:
    void theChosenHostIsJoinedAsIfTyped_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Enter") << "enter";
        QTest::newRow("double click") << "double click";
        QTest::newRow("connect button") << "button";
    }
    void theChosenHostIsJoinedAsIfTyped() {
        QFETCH(QString, how);
        SearchSetup setup;
        QVERIFY(setup.port);
        QStringList row;
        QString status;
        ModalHand hand([&](QWidget& modal) {
            auto& dialog = dynamic_cast<DiscoveryDialog&>(modal);
            if (!listFilled(dialog, 1))
                return dialog.reject();
            QTreeWidgetItem* item = dialog.hostList->topLevelItem(0);
            row = rowOf(*item);
            searchDone(dialog);
            status = dialog.statusLabel->text();
            if (how == u"enter") {
                QTest::keyClick(dialog.hostList, Qt::Key_Return);
            } else if (how == u"button") {
                dialog.connectButton->click();
            } else {
                const QPoint at = dialog.hostList->visualItemRect(item).center();
                QTest::mouseClick(dialog.hostList->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(dialog.hostList->viewport(), Qt::LeftButton, {}, at);
            }
            // A dialog that stayed open fails the test instead of holding it up.
            QTimer::singleShot(3000, &dialog, &QDialog::reject);
        });
        setup.desktop.form.mmFindServer->trigger();
        QCOMPARE(hand.handled, 1);
        QCOMPARE(row, (QStringList{"alice", "127.0.0.1", "1"}));
        QCOMPARE(status, QStringLiteral("1 台のサーバーが見つかりました。"));
        QVERIFY(
            waitUntil([&] { return setup.desktop.chat.isJoined() && setup.desktop.chat.myIndex() == 1; }));
        // The connect action ran: it stored the address that worked.
        QCOMPARE(settings_store::read(QStringLiteral("Last IP")), QByteArray("127.0.0.1"));
        QVERIFY(setup.alice.waitForLog(QStringLiteral("<ken> が参加します")));
    }

    void noHostThenRefreshFindsOne() {
        SearchSetup setup;
        QVERIFY(setup.port);
        setup.alice.chat.mmDisconnectClick(); // nobody hosts when the dialog opens
        QString statusWithout;
        int rowsWithout = -1;
        QStringList row;
        ModalHand hand([&](QWidget& modal) {
            auto& dialog = dynamic_cast<DiscoveryDialog&>(modal);
            searchDone(dialog);
            statusWithout = dialog.statusLabel->text();
            rowsWithout = dialog.hostList->topLevelItemCount();
            setup.alice.chat.setPort(setup.port); // hosting again where the dialog asks
            setup.alice.chat.mmStartOnServerClick();
            dialog.refreshButton->click();
            if (listFilled(dialog, 1))
                row = rowOf(*dialog.hostList->topLevelItem(0));
            dialog.cancelButton->click();
        });
        setup.desktop.form.mmFindServer->trigger();
        QCOMPARE(statusWithout, QStringLiteral("サーバーが見つかりません。"));
        QCOMPARE(rowsWithout, 0);
        QCOMPARE(row, (QStringList{"alice", "127.0.0.1", "1"}));
        // Cancelled: nothing typed, no attempt.
        QVERIFY(setup.desktop.chat.isIdle());
        QCOMPARE(setup.desktop.form.inputText(), QByteArray());
    }

    void theCheckMarkShowsAndStoresTheChoice() {
        SearchSetup setup;
        QVERIFY(setup.desktop.form.mmDiscoverable->isCheckable());
        QVERIFY(setup.desktop.form.mmDiscoverable->isChecked()); // on by default
        setup.desktop.form.mmDiscoverable->trigger();
        QVERIFY(!setup.desktop.form.mmDiscoverable->isChecked());
        QVERIFY(!settings_store::readDiscoverable());
        DesktopWindows again; // a later start shows what is stored
        QVERIFY(!again.form.mmDiscoverable->isChecked());
    }
};

QTEST_MAIN(DiscoveryDialogTest)
#include "discovery_dialog_test.moc"
