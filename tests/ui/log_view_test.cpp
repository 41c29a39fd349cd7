// The log view: it follows its newest line unless the user scrolled back, shows every line it was
// given (an empty first line too) on the next pass of the event loop, and keeps its lines as the
// chat wrote them.
#include "desktop_fixture.h"

#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTextBlock>

namespace {

// What happens to the window between two lines of the log.
enum class Change { MaximiseAndRestore, Shrink, Grow, SplitterNarrowsTheLog, SplitterWidensTheLog };

// Applies one change to the window or its splitter. Only the maximise case runs the event loop,
// and only between its two resizes, so the caller must wait or process events before it checks the
// result.
void make(Change change, ChatForm& form) {
    // Read before the change, because the splitter cases move width from one pane to the other and
    // keep the sum: 400 and 200 would become 250 and 350 when the log narrows.
    const QList<int> sizes = form.Splitter1->sizes();
    switch (change) {
    case Change::MaximiseAndRestore:
        form.resize(1200, 900);
        // Lets the log take in the large size first; otherwise work still pending for it would be
        // handled only after the window is small again.
        QCoreApplication::processEvents();
        form.resize(ChatForm::FirstSize);
        break;
    case Change::Shrink:
        form.resize(320, 240);
        break;
    case Change::Grow:
        form.resize(900, 700);
        break;
    case Change::SplitterNarrowsTheLog:
        form.Splitter1->setSizes({sizes[0] - 150, sizes[1] + 150});
        break;
    case Change::SplitterWidensTheLog:
        form.Splitter1->setSizes({sizes[0] + 100, sizes[1] - 100});
        break;
    }
}

// The number of the top line in sight.
int topLine(const LogView& log) {
    // The point is in viewport coordinates, just inside the top left corner. The result counts
    // blocks from 0, so a line wrapped over several rows is still one.
    return log.cursorForPosition(QPoint(4, 4)).blockNumber();
}

} // namespace

// Every test builds its own fixture, so no log text or scroll position carries over from one to
// the next.
class LogViewTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheNewestLineUnlessScrolledBack() {
        DesktopFixture desktop;
        LogView& log = *desktop.form.Memo1;
        for (int i = 0; i < 300; ++i)
            desktop.form.logAppend("line " + QByteArray::number(i));
        QScrollBar& bar = *log.verticalScrollBar();
        // Has to come before the comparison: while the log is still unfilled, value and maximum
        // are both 0 and would match without any scrolling.
        QTRY_VERIFY(bar.maximum() > 0);
        QTRY_COMPARE(bar.value(), bar.maximum());
        bar.setValue(10); // the user reads back
        desktop.form.logAppend("one more");
        QTRY_VERIFY(log.toPlainText().endsWith(QStringLiteral("one more")));
        // The wait above proves that the new line has arrived; before that, an unchanged 10 would
        // show nothing.
        QCOMPARE(bar.value(), 10);
    }

    void aViewAtItsEndStaysThereThroughEveryResize_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("maximise and restore") << Change::MaximiseAndRestore;
        QTest::newRow("shrink") << Change::Shrink;
        QTest::newRow("grow") << Change::Grow;
        QTest::newRow("the splitter narrows the log") << Change::SplitterNarrowsTheLog;
        QTest::newRow("the splitter widens the log") << Change::SplitterWidensTheLog;
    }
    void aViewAtItsEndStaysThereThroughEveryResize() {
        QFETCH(Change, change);
        DesktopFixture desktop;
        LogView& log = *desktop.form.Memo1;
        QScrollBar& bar = *log.verticalScrollBar();
        // The lines are long so that a narrower log wraps them into more rows, which moves the end
        // the view has to stay at.
        for (int i = 0; i < 30; ++i)
            desktop.form.logAppend("a line long enough to wrap when the log view gets narrow " +
                                   QByteArray::number(i));
        QTRY_VERIFY(bar.maximum() > 0);
        QTRY_COMPARE(bar.value(), bar.maximum());
        make(change, desktop.form);
        QTRY_COMPARE(bar.value(), bar.maximum());
        desktop.form.logAppend("one more");
        QTRY_VERIFY(log.toPlainText().endsWith(QStringLiteral("one more")));
        QTRY_COMPARE(bar.value(), bar.maximum());
        // A second line shows that the view still follows after the first append that came after
        // the resize.
        desktop.form.logAppend("and the next");
        QTRY_VERIFY(log.toPlainText().endsWith(QStringLiteral("and the next")));
        QTRY_COMPARE(bar.value(), bar.maximum());
    }

    void aViewScrolledBackKeepsItsPlaceThroughEveryResize_data() {
        // Qt Test finds a test's rows by its name plus _data, so sharing them takes a function of
        // its own.
        aViewAtItsEndStaysThereThroughEveryResize_data();
    }
    void aViewScrolledBackKeepsItsPlaceThroughEveryResize() {
        QFETCH(Change, change);
        DesktopFixture desktop;
        LogView& log = *desktop.form.Memo1;
        QScrollBar& bar = *log.verticalScrollBar();
        for (int i = 0; i < 300; ++i)
            desktop.form.logAppend("line " + QByteArray::number(i));
        // With a smaller range the bar would clamp 100 to its end, and the view would count as
        // following.
        QTRY_VERIFY(bar.maximum() > 100);
        QTRY_COMPARE(bar.value(), bar.maximum());
        bar.setValue(100); // the user reads back
        const int top = topLine(log);
        make(change, desktop.form);
        // The comparison below does not retry, so what the resize left pending must be handled
        // here.
        QCoreApplication::processEvents();
        QCOMPARE(topLine(log), top);
        desktop.form.logAppend("one more");
        QTRY_VERIFY(log.toPlainText().endsWith(QStringLiteral("one more")));
        QCOMPARE(topLine(log), top);
    }

    void showsEveryLineAnEmptyFirstOneIncluded() {
        DesktopFixture desktop;
        desktop.form.logClear();
        desktop.form.logAppend({});
        desktop.form.logAppend({});
        desktop.form.logAppend(cp932::fromUnicode(QStringLiteral("三行目")));
        // Three lines are joined by two newlines; if the empty first line were swallowed, only one
        // would remain.
        QTRY_COMPARE(desktop.form.Memo1->toPlainText(), QStringLiteral("\n\n三行目"));
        QCOMPARE(desktop.form.Memo1->lines(),
                 (QByteArrayList{"", "", cp932::fromUnicode(QStringLiteral("三行目"))}));
    }

    // A line's number, as the reply to a private message keeps it to stay clear of the message,
    // names the same line while the oldest lines go.
    void aLineKeepsItsNumberWhileOlderLinesGo() {
        DesktopFixture desktop;
        LogView& log = *desktop.form.Memo1;
        desktop.form.logClear();
        // With the marked line and three more this makes MaxLines + 2 lines, two over the limit,
        // so the oldest have to go while the marked one stays.
        for (qsizetype i = 0; i < LogView::MaxLines - 2; ++i)
            desktop.form.logAppend("old " + QByteArray::number(i));
        // Taken before the append: the count so far is the number the next line gets.
        const qsizetype marked = log.loggedLines();
        desktop.form.logAppend("marked");
        for (int i = 0; i < 3; ++i)
            desktop.form.logAppend("after " + QByteArray::number(i));
        const QRect shown = log.linesOnScreen(marked);
        // Had no line been dropped, the number would fit without any shift to allow for.
        QVERIFY(!log.droppedLine().isEmpty());
        QVERIFY(!shown.isEmpty());
        // The rectangle is in screen coordinates, while cursorForPosition wants the viewport's;
        // the small offset puts the point inside the row, not on its edge.
        const QPoint top = log.viewport()->mapFromGlobal(shown.topLeft()) + QPoint(4, 1);
        QCOMPARE(log.cursorForPosition(top).block().text(), u"marked"_qs);
    }

    void clearingRemovesTheBannerAndTheNextLineGoesOnTop() {
        DesktopFixture desktop;
        desktop.form.mmLogClear->trigger();
        QCOMPARE(desktop.form.Memo1->toPlainText(), QString());
        desktop.form.logAppend("first");
        QTRY_COMPARE(desktop.form.Memo1->toPlainText(), QStringLiteral("first"));
    }

    void theDesignTextNeverShows() {
        DesktopFixture desktop;
        QVERIFY(desktop.form.Memo1->lines().first().startsWith(
            cp932::fromUnicode(QStringLiteral("みるりん  presented by "))));
        // An empty view would pass the next check without having shown anything.
        QTRY_VERIFY(!desktop.form.Memo1->toPlainText().isEmpty());
        QVERIFY(!desktop.form.Memo1->toPlainText().contains(QStringLiteral("Memo1")));
    }
};

QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
