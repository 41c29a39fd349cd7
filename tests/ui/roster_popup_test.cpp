// The roster's popup menu: a right click selects the item under the pointer, opens the menu only
// once an item is selected, and the menu shows the items that fit the selected entry and the role.
#include "desktop_fixture.h"
#include "tests/support/chat_harness.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"

#include <QMenu>
#include <QTest>

namespace {

// A click of the user's on item index of the roster view, through the window system, so that a
// right click brings the context menu request as it does on the desktop.
void clickAt(ChatForm& form, QPoint inList, Qt::MouseButton button) {
    // The item rectangles are in the viewport's coordinates, while a click sent to a QWindow takes
    // the window's own, so the point is mapped first. The form must have been shown, or it has no
    // window handle.
    const QPoint inWindow = form.ListBox1->viewport()->mapTo(&form, inList);
    QTest::mouseClick(form.windowHandle(), button, {}, inWindow);
}

// The index must be that of an existing entry: the click goes to the centre of that item's
// rectangle.
void clickItem(ChatForm& form, int index, Qt::MouseButton button) {
    clickAt(form, form.ListBox1->visualItemRect(form.ListBox1->item(index)).center(), button);
}

// Below the last item.
void clickEmptySpace(ChatForm& form, Qt::MouseButton button) {
    QListWidget& list = *form.ListBox1;
    // Measured from the last item, 20 pixels under it, so the list must hold at least one entry
    // and have height left below it.
    clickAt(form, list.visualItemRect(list.item(list.count() - 1)).bottomLeft() + QPoint(10, 20), button);
}

// Names come in the order of the menu's actions, so a comparison with one of the lists below
// checks the order too, and fails on any further visible action.
QStringList shownItems(const QMenu& menu) {
    QStringList names;
    for (const QAction* action : menu.actions())
        if (action->isVisible())
            names.append(action->objectName());
    return names;
}

// What the tests expect for the host on someone else's entry, for a participant on someone else's
// entry, and for either on the own entry.
const QStringList AllItems{"pmSendMsg", "pmBeep", "pmSendFile", "pmSendIP", "pmKickUser"};
const QStringList NoKick{"pmSendMsg", "pmBeep", "pmSendFile", "pmSendIP"};
const QStringList CopyOnly{"pmSendIP"};

} // namespace

// Each test builds its own windows and connections, so no selection or open menu carries over from
// one to the next. With Hosting, roster index 0 is the host's own entry and index 1 is the peer.
class RosterPopupTest : public QObject {
    Q_OBJECT

    // The desktop hosting, with one participant.
    struct Hosting {
        DesktopFixture desktop;
        std::unique_ptr<RawPeer> peer;
        // A failed hosting leaves the peer null just as a failed join does, so a test needs only
        // the one check of the peer before it uses the roster.
        Hosting() { peer = desktop.host() ? desktop.joinRaw("peer") : nullptr; }
    };

private slots:
    void aRightClickOnEmptySpaceBeforeAnySelectionOpensNothing() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        clickEmptySpace(form, Qt::RightButton);
        QTest::qWait(AbsenceWaitMs); // about time: no menu opens
        QVERIFY(!form.PopupMenu1->isVisible());
        QCOMPARE(form.rosterSelection(), -1);
    }

    // The menu acts on the participant under the pointer, never on one selected before.
    void aRightClickSelectsTheItemUnderThePointer_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("pointedAt");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing selected before") << -1 << 1 << AllItems;
        QTest::newRow("the own entry selected before") << 0 << 1 << AllItems;
        // The two entries call for different menus, so a menu still made for the earlier selection
        // would show AllItems here, and CopyOnly in the row before.
        QTest::newRow("a participant selected before") << 1 << 0 << CopyOnly;
    }
    void aRightClickSelectsTheItemUnderThePointer() {
        QFETCH(int, before);
        QFETCH(int, pointedAt);
        QFETCH(QStringList, shown);
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        // -1 stands for no click beforehand, so the right click has to make the first selection
        // itself.
        if (before >= 0)
            clickItem(form, before, Qt::LeftButton);
        clickItem(form, pointedAt, Qt::RightButton);
        QVERIFY(waitUntil([&] { return form.PopupMenu1->isVisible(); }));
        QCOMPARE(form.rosterSelection(), pointedAt);
        QCOMPARE(shownItems(*form.PopupMenu1), shown);
    }

    void aRightClickOnEmptySpaceKeepsTheSelection() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        // This selection is what lets the menu open: the same click on empty space opens nothing
        // while no item has been selected.
        clickItem(form, 1, Qt::LeftButton);
        clickEmptySpace(form, Qt::RightButton);
        QVERIFY(waitUntil([&] { return form.PopupMenu1->isVisible(); }));
        QCOMPARE(form.rosterSelection(), 1);
        QCOMPARE(shownItems(*form.PopupMenu1), AllItems);
    }

    // Shift+F10 opens the menu, as the Menu key does (the window system turns that key into a
    // request for the menu itself), at the selected item.
    void shiftF10OpensTheMenuAtTheSelectedItem() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        QVERIFY(becomesActive(form));
        // The key press is sent to the window, which hands it to its focus widget, so the list
        // needs the focus in an active window.
        form.ListBox1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(!form.PopupMenu1->isVisible()); // nothing selected yet
        clickItem(form, 1, Qt::LeftButton);
        QTest::keyClick(form.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(waitUntil([&] { return form.PopupMenu1->isVisible(); }));
        QCOMPARE(shownItems(*form.PopupMenu1), AllItems);
        const QRect item = form.ListBox1->visualItemRect(form.ListBox1->item(1));
        // Only the corner needs mapping to the screen, as the size stays the same. The menu's top
        // left corner must lie within the item's rectangle.
        QVERIFY(QRect(form.ListBox1->viewport()->mapToGlobal(item.topLeft()), item.size())
                    .contains(form.PopupMenu1->pos()));
        form.PopupMenu1->hide();
    }

    void theHostSeesWhatFitsTheEntry_data() {
        QTest::addColumn<QList<int>>("selections");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("own entry") << QList<int>{0} << CopyOnly;
        QTest::newRow("a participant") << QList<int>{1} << AllItems;
        // The first menu hides all but one item; the second must bring the others back.
        QTest::newRow("a participant after the own entry") << QList<int>{0, 1} << AllItems;
    }
    void theHostSeesWhatFitsTheEntry() {
        QFETCH(QList<int>, selections);
        QFETCH(QStringList, shown);
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        for (int index : selections) {
            // A menu still open from the previous round would satisfy the wait below at once,
            // before the new click had opened anything.
            form.PopupMenu1->hide();
            clickItem(form, index, Qt::LeftButton);
            clickItem(form, index, Qt::RightButton);
            QVERIFY(waitUntil([&] { return form.PopupMenu1->isVisible(); }));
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
        // The roles are swapped here: the harness hosts and the desktop joins it, so index 0 is
        // the host, 1 the desktop's own entry and 2 the raw peer.
        ChatHarness host(QStringLiteral("ホスト"));
        const quint16 port = host.host();
        DesktopFixture desktop;
        QVERIFY(desktop.join(port));
        // The rows of the table rest on this position.
        QCOMPARE(desktop.chat.myIndex(), 1);
        const auto other = RawPeer::connectTo(port);
        QVERIFY(other);
        other->send("jother");
        // Index 2 can be clicked only once the third entry has reached the desktop's roster.
        QVERIFY(waitUntil([&] { return desktop.form.rosterCount() == 3; }));
        clickItem(desktop.form, selection, Qt::LeftButton);
        clickItem(desktop.form, selection, Qt::RightButton);
        QVERIFY(waitUntil([&] { return desktop.form.PopupMenu1->isVisible(); }));
        QCOMPARE(shownItems(*desktop.form.PopupMenu1), shown);
    }

    void theSelectionStaysWithItsItemWhenAnEarlierOneLeaves() {
        Hosting hosting;
        const auto second = hosting.desktop.joinRaw("second");
        QVERIFY(hosting.peer && second);
        ChatForm& form = hosting.desktop.form;
        // The peers joined in order, so this is the second one. When the first leaves, its entry
        // moves from 2 to 1 and the selection must follow; a kept number 2 would be past the end
        // of a roster of two.
        clickItem(form, 2, Qt::LeftButton);
        hosting.peer->close();
        QVERIFY(waitUntil([&] { return form.rosterCount() == 2; }));
        QCOMPARE(form.rosterSelection(), 1);
        QCOMPARE(form.ListBox1->item(1)->text(), QStringLiteral("second"));
    }

    void theMenuStillOpensAfterTheSelectedParticipantLeft() {
        Hosting hosting;
        QVERIFY(hosting.peer);
        ChatForm& form = hosting.desktop.form;
        clickItem(form, 1, Qt::LeftButton);
        hosting.peer->close();
        QVERIFY(waitUntil([&] { return form.rosterCount() == 1; }));
        QCOMPARE(form.rosterSelection(), -1);
        // The selection is -1, as in the test where nothing was ever selected, yet here the menu
        // must open: an earlier selection is enough, even when its entry has gone.
        clickEmptySpace(form, Qt::RightButton);
        QVERIFY(waitUntil([&] { return form.PopupMenu1->isVisible(); }));
        QCOMPARE(form.rosterSelection(), -1);
    }
};

QTEST_MAIN(RosterPopupTest)
#include "roster_popup_test.moc"
