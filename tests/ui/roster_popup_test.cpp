// The roster's popup menu: a right click opens it only once the user has selected an item, never
// moves the selection, and shows the items that fit the selected entry and the role.
#include "desktop_fixture.h"
#include "tests/support/chat_harness.h"
#include "tests/support/raw_peer.h"

#include <QMenu>
#include <QTest>

namespace {

// A click of the user's on item index of the roster view, through the window system, so that a
// right click brings the context menu request as it does on the desktop.
void clickItem(ChatForm& form, int index, Qt::MouseButton button) {
    QListWidget& list = *form.ListBox1;
    const QPoint inList = list.visualItemRect(list.item(index)).center();
    const QPoint inWindow = list.viewport()->mapTo(&form, inList);
    QTest::mouseClick(form.windowHandle(), button, {}, inWindow);
}

QStringList shownItems(const QMenu& menu) {
    QStringList names;
    for (const QAction* action : menu.actions())
        if (action->isVisible())
            names.append(action->objectName());
    return names;
}

const QStringList AllItems{"pmSendMsg", "pmBeep", "pmSendIP", "pmKickUser"};
const QStringList NoKick{"pmSendMsg", "pmBeep", "pmSendIP"};
const QStringList CopyOnly{"pmSendIP"};

} // namespace

class RosterPopupTest : public QObject {
    Q_OBJECT

    // The desktop hosting, with one participant.
    struct Hosting {
        DesktopFixture desktop;
        std::unique_ptr<RawPeer> peer;
        Hosting() { peer = desktop.host() ? desktop.joinRaw("peer") : nullptr; }
    };

private slots:
    void aRightClickBeforeAnySelectionOpensNothing() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        clickItem(form, 1, Qt::RightButton);
        QVERIFY(!form.PopupMenu1->isVisible());
        QCOMPARE(form.rosterSelection(), -1);
    }

    void aRightClickOpensTheMenuAndLeavesTheSelectionAlone() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        clickItem(form, 0, Qt::LeftButton);
        QCOMPARE(form.rosterSelection(), 0);
        clickItem(form, 1, Qt::RightButton);
        QTRY_VERIFY(form.PopupMenu1->isVisible());
        QCOMPARE(form.rosterSelection(), 0);
        QCOMPARE(shownItems(*form.PopupMenu1), CopyOnly); // for the host's own entry, still selected
    }

    void theHostSeesWhatFitsTheEntry_data() {
        QTest::addColumn<QList<int>>("selections");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("own entry") << QList<int>{0} << CopyOnly;
        QTest::newRow("a participant") << QList<int>{1} << AllItems;
        QTest::newRow("a participant after the own entry") << QList<int>{0, 1} << AllItems;
    }
    void theHostSeesWhatFitsTheEntry() {
        QFETCH(QList<int>, selections);
        QFETCH(QStringList, shown);
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        for (int index : selections) {
            form.PopupMenu1->hide();
            clickItem(form, index, Qt::LeftButton);
            clickItem(form, index, Qt::RightButton);
            QTRY_VERIFY(form.PopupMenu1->isVisible());
        }
        QCOMPARE(shownItems(*form.PopupMenu1), shown);
    }

    void aParticipantNeverSeesTheKickItem_data() {
        QTest::addColumn<int>("selection");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("the host") << 0 << NoKick;
        QTest::newRow("own entry") << 1 << CopyOnly;
        QTest::newRow("another participant") << 2 << NoKick;
    }
    void aParticipantNeverSeesTheKickItem() {
        QFETCH(int, selection);
        QFETCH(QStringList, shown);
        ChatHarness host(QStringLiteral("ホスト"));
        const quint16 port = host.host();
        DesktopFixture desktop;
        QVERIFY(desktop.join(port));
        QCOMPARE(desktop.chat.MyIndex, 1);
        const auto other = RawPeer::connectTo(port);
        QVERIFY(other);
        other->send("jother");
        QTRY_COMPARE(desktop.form.rosterCount(), 3);
        clickItem(desktop.form, selection, Qt::LeftButton);
        clickItem(desktop.form, selection, Qt::RightButton);
        QTRY_VERIFY(desktop.form.PopupMenu1->isVisible());
        QCOMPARE(shownItems(*desktop.form.PopupMenu1), shown);
    }

    void theSelectionStaysWithItsItemWhenAnEarlierOneLeaves() {
        Hosting hosting;
        const auto second = hosting.desktop.joinRaw("second");
        QVERIFY(hosting.peer && second);
        ChatForm& form = hosting.desktop.form;
        clickItem(form, 2, Qt::LeftButton);
        hosting.peer->close();
        QTRY_COMPARE(form.rosterCount(), 2);
        QCOMPARE(form.rosterSelection(), 1);
        QCOMPARE(form.ListBox1->item(1)->text(), QStringLiteral("second"));
    }

    void theMenuStillOpensAfterTheSelectedParticipantLeft() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        clickItem(form, 1, Qt::LeftButton);
        hosting.peer->close();
        QTRY_COMPARE(form.rosterCount(), 1);
        QCOMPARE(form.rosterSelection(), -1);
        clickItem(form, 0, Qt::RightButton);
        QTRY_VERIFY(form.PopupMenu1->isVisible());
    }
};

QTEST_MAIN(RosterPopupTest)
#include "roster_popup_test.moc"
