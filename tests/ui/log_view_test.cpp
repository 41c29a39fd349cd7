// The log view: it follows its newest line unless the user scrolled back, shows every line it was
// given (an empty first line too) on the next pass of the event loop, and keeps its lines as the
// chat wrote them.
#include "desktop_fixture.h"

#include <QScrollBar>
#include <QTest>

class LogViewTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheNewestLineUnlessScrolledBack() {
        DesktopFixture desktop;
        LogView& log = *desktop.form.Memo1;
        for (int i = 0; i < 300; ++i)
            desktop.form.logAppend("line " + QByteArray::number(i));
        QScrollBar& bar = *log.verticalScrollBar();
        QTRY_VERIFY(bar.maximum() > 0);
        QTRY_COMPARE(bar.value(), bar.maximum());
        bar.setValue(10); // the user reads back
        desktop.form.logAppend("one more");
        QTRY_VERIFY(log.toPlainText().endsWith(QStringLiteral("one more")));
        QCOMPARE(bar.value(), 10);
    }

    void showsEveryLineAnEmptyFirstOneIncluded() {
        DesktopFixture desktop;
        desktop.form.logClear();
        desktop.form.logAppend({});
        desktop.form.logAppend({});
        desktop.form.logAppend(cp932::fromUnicode(QStringLiteral("三行目")));
        QTRY_COMPARE(desktop.form.Memo1->toPlainText(), QStringLiteral("\n\n三行目"));
        QCOMPARE(desktop.form.Memo1->lines(),
                 (QByteArrayList{"", "", cp932::fromUnicode(QStringLiteral("三行目"))}));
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
        QTRY_VERIFY(!desktop.form.Memo1->toPlainText().isEmpty());
        QVERIFY(!desktop.form.Memo1->toPlainText().contains(QStringLiteral("Memo1")));
    }
};

QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
