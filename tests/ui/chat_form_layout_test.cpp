// The chat window's layout: first and least size, the controls laid out from the client area on
// every resize, the splitter's limits, the tab order, and Tab kept by the log view while Shift+Tab
// and Ctrl+Tab leave it.
#include "desktop_fixture.h"
#include "tests/support/wait_for.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QWindow>

namespace {

// Where every control must be for a client area of w x h.
void verifyLayout(ChatForm& form) {
    // A QCOMPARE that fails in this helper by default returns from the helper only; the calling
    // test goes on but is still recorded as failed.
    const QWidget* client = form.centralWidget();
    const int w = client->width();
    const int h = client->height();
    // For a client area of 500 x 400, Panel1 is 484 x 361 and Memo1 338 wide; the remaining 146
    // pixels hold the splitter's handle and the roster.
    QCOMPARE(form.Panel1->geometry(), QRect(8, 0, w - 16, h - 39));
    QCOMPARE(form.Memo1->width(), w - 162);
    QCOMPARE(form.Memo1->height(), h - 39);
    QCOMPARE(form.ListBox1->width(), ChatForm::RosterWidth);
    QCOMPARE(form.ListBox1->height(), h - 39);
    // The roster's own position is relative to its parent, so it is mapped to Panel1 first; its
    // right edge must meet the panel's.
    QCOMPARE(form.ListBox1->mapTo(form.Panel1, QPoint(0, 0)).x() + ChatForm::RosterWidth,
             form.Panel1->width());
    // At 500 x 400 the input line runs from x = 8 to 396 and the button from 412 to 485, both 30
    // pixels above the bottom edge.
    QCOMPARE(form.Edit1->geometry(), QRect(8, h - 30, w - 112, 21));
    QCOMPARE(form.Button1->geometry(), QRect(w - 88, h - 30, 73, 21));
}

// Drags the splitter's handle by dx pixels, live, as the mouse does.
void dragSplitter(QSplitter& splitter, int dx) {
    // Handle 1 lies between the first and the second view; QSplitter keeps handle 0 hidden at the
    // edge.
    QSplitterHandle* handle = splitter.handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(dx, 0));
    // Positions are relative to the handle, which has already followed the move. With live
    // resizing the release shifts nothing more, so the distance isn't applied twice.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(dx, 0));
}

} // namespace

// Checks the chat window through real widgets: sizes and geometry first, then focus and the Tab
// keys, then the roster's items. Each test, and each data row, builds a DesktopFixture of its own,
// so a dragged splitter or a moved focus doesn't carry over to the next. Tests about focus first
// wait until the window is active, because QApplication reports a focus widget only for an active
// window.
class ChatFormLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void firstShownAt500By400() {
        DesktopFixture desktop;
        QCOMPARE(desktop.form.size(), ChatForm::FirstSize);
        verifyLayout(desktop.form);
    }

    void everyResizeLaysOutFromTheClientArea_data() {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("result");
        QTest::newRow("larger") << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("least") << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("below the least") << QSize(120, 80) << QSize(300, 200);
        // Width and height are limited separately: 250 x 500 grows to 300 in width and keeps its
        // 500 in height.
        QTest::newRow("too narrow") << QSize(250, 500) << QSize(300, 500);
        QTest::newRow("too low") << QSize(640, 150) << QSize(640, 200);
    }
    void everyResizeLaysOutFromTheClientArea() {
        QFETCH(QSize, asked);
        QFETCH(QSize, result);
        DesktopFixture desktop;
        desktop.form.resize(asked);
        QCOMPARE(desktop.form.size(), result);
        verifyLayout(desktop.form);
    }

    void aResizeUndoesTheSplittersWidth() {
        DesktopFixture desktop;
        // Dragging to the left takes 60 pixels from the log and gives them to the roster.
        dragSplitter(*desktop.form.Splitter1, -60);
        QCOMPARE(desktop.form.ListBox1->width(), ChatForm::RosterWidth + 60);
        // The size has to differ from the first one, or no resize would happen and the dragged
        // width would stay.
        desktop.form.resize(520, 420);
        verifyLayout(desktop.form);
    }

    void theSplitterKeepsBothViewsAtLeast100Wide_data() {
        QTest::addColumn<int>("dx");
        // 1000 pixels is more than the panel is wide at the first size, so the drag ends at a
        // limit in either direction.
        QTest::newRow("far left") << -1000;
        QTest::newRow("far right") << 1000;
    }
    void theSplitterKeepsBothViewsAtLeast100Wide() {
        QFETCH(int, dx);
        DesktopFixture desktop;
        dragSplitter(*desktop.form.Splitter1, dx);
        // The view that shrinks depends on the direction, so the smaller of the two is compared.
        // Exactly 100 also shows that the drag did reach the limit.
        const int narrower = std::min(desktop.form.Memo1->width(), desktop.form.ListBox1->width());
        QCOMPARE(narrower, 100);
        // The 5 is the handle's width: both views and the handle together still fill the panel.
        QCOMPARE(desktop.form.Memo1->width() + 5 + desktop.form.ListBox1->width(),
                 desktop.form.Panel1->width());
    }

    void tabGoesFromTheInputLineToTheButtonToTheLogAndStaysThere() {
        DesktopFixture desktop;
        ChatForm& form = desktop.form;
        QVERIFY(becomesActive(form));
        QCOMPARE(QApplication::focusWidget(), form.Edit1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.Button1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.Memo1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.Memo1);
        // Tab can't lead out of the log, so the roster gets the focus by code; from there Tab
        // wraps round to the input line.
        form.ListBox1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.Edit1);
    }

    // The log keeps plain Tab; the other Tab keys move on, as in every text box that keeps Tab.
    void shiftTabAndCtrlTabLeaveTheLog_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("next");
        QTest::newRow("Shift+Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                   << "Button1";
        // Shift+Tab can arrive as Key_Tab with Shift or as Key_Backtab, so both forms have a row
        // and must lead to the same control.
        QTest::newRow("back tab") << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                  << "Button1";
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                  << "ListBox1";
        QTest::newRow("Ctrl+Shift+Tab")
            << int(Qt::Key_Backtab) << (Qt::ControlModifier | Qt::ShiftModifier) << "Button1";
        QTest::newRow("Tab stays") << int(Qt::Key_Tab) << Qt::KeyboardModifiers() << "Memo1";
    }
    void shiftTabAndCtrlTabLeaveTheLog() {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, next);
        DesktopFixture desktop;
        QVERIFY(becomesActive(desktop.form));
        desktop.form.Memo1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(desktop.form.Memo1, Qt::Key(key), modifiers);
        // Compared by object name, because a data row is made before the form whose widgets it
        // would point to.
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }

    void theInputLineSelectsItsTextWhenTheFocusComesFromAnotherControl_data() {
        QTest::addColumn<Qt::FocusReason>("reason");
        QTest::addColumn<bool>("selected");
        QTest::newRow("tab") << Qt::TabFocusReason << true;
        QTest::newRow("back tab") << Qt::BacktabFocusReason << true;
        QTest::newRow("the program") << Qt::OtherFocusReason << true;
        QTest::newRow("a shortcut") << Qt::ShortcutFocusReason << true;
        // The last two rows are the exceptions: a returning window must leave the line as it was,
        // and a click sets the cursor itself.
        QTest::newRow("the window comes back") << Qt::ActiveWindowFocusReason << false;
        QTest::newRow("mouse click") << Qt::MouseFocusReason << false;
    }
    void theInputLineSelectsItsTextWhenTheFocusComesFromAnotherControl() {
        QFETCH(Qt::FocusReason, reason);
        QFETCH(bool, selected);
        DesktopFixture desktop;
        ChatForm& form = desktop.form;
        QVERIFY(becomesActive(form));
        form.Edit1->setText(QStringLiteral("192.168.0.10"));
        // Clears any selection beforehand, so that one found at the end comes from the focus
        // change.
        form.Edit1->deselect();
        // The focus has to leave the input line first: setFocus on the widget that already has it
        // sends no focus event, and the reason would go untested.
        form.Button1->setFocus();
        form.Edit1->setFocus(reason);
        QCOMPARE(form.Edit1->selectedText(), selected ? QStringLiteral("192.168.0.10") : QString());
    }

    // A return from another application moves no focus: what was half typed stays, the cursor at
    // its end, and the next keystrokes go on from there.
    void aReturnFromAnotherApplicationKeepsTheHalfTypedLine() {
        DesktopFixture desktop;
        ChatForm& form = desktop.form;
        QVERIFY(becomesActive(form));
        QTest::keyClicks(form.Edit1, QStringLiteral("hello wor"));
        // A window that is no widget of the program stands for another application's window.
        QWindow elsewhere;
        elsewhere.show();
        elsewhere.requestActivate();
        // Activation takes effect through the event loop, so the test waits for the loss before it
        // asks for the window back; otherwise there might be no return to test.
        QVERIFY(waitUntil([] { return QApplication::activeWindow() == nullptr; }));
        form.activateWindow();
        QVERIFY(becomesActive(form));
        QCOMPARE(QApplication::focusWidget(), form.Edit1);
        // A selection here would let the next keys replace the line, leaving "ld" instead of
        // "hello world".
        QCOMPARE(form.Edit1->selectedText(), QString());
        QTest::keyClicks(form.Edit1, QStringLiteral("ld"));
        QCOMPARE(form.Edit1->text(), QStringLiteral("hello world"));
    }

    void aLongNameKeepsItsAwayMarkInSight_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        // The second column says whether the name is too wide for the roster and has to be
        // shortened; "ken" must appear unchanged.
        QTest::newRow("long") << "営業部第二課 山田太郎（内線1234）" << true;
        QTest::newRow("short") << "ken" << false;
    }
    void aLongNameKeepsItsAwayMarkInSight() {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        DesktopFixture desktop(name);
        QVERIFY(desktop.host());
        // Puts the host away by calling the chat directly, so the test needs no real change of
        // activation.
        desktop.chat.WMActivateApp(false);
        const RosterView& roster = *desktop.form.ListBox1;
        const QString text = name + QStringLiteral(" (away)");
        QCOMPARE(roster.item(0)->text(), text); // the item's text stays as the chat gave it
        QCOMPARE(roster.item(0)->toolTip(), text);
        const QString shown = roster.shownText(0);
        // The shortening must come out of the name: the mark stays whole at the end and the name's
        // first three characters stay at the start.
        QVERIFY2(shown.endsWith(QStringLiteral(" (away)")), qPrintable(shown));
        QVERIFY2(shown.startsWith(name.left(3)), qPrintable(shown));
        QCOMPARE(shown != text, cut);
        QVERIFY(roster.fontMetrics().horizontalAdvance(shown) < roster.viewport()->width());
    }

    void rosterItemsAreAsHighAsTheFontsLines() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        // 13 pixels is the least height: a font 11 high still gives 13, one 17 high gives 17.
        const int expected = std::max(13, desktop.form.ListBox1->fontMetrics().height());
        QCOMPARE(desktop.form.ListBox1->visualItemRect(desktop.form.ListBox1->item(0)).height(), expected);
    }
};

// Supplies main with a QApplication, which the widgets need; the moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ChatFormLayoutTest)
#include "chat_form_layout_test.moc"
