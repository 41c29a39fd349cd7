// The application's standard error report in the window: a message box with the error's text,
// titled with the application title as the caption rule last set it.
#include "desktop_fixture.h"
#include "platform/app_error.h"
#include "ui/error_report.h"

#include <QTest>

class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    void aHandlersErrorIsShownInAMessageBox() {
        DesktopFixture desktop;
        installWindowErrorReport(desktop.form);
        QVERIFY(desktop.host());
        QList<BoxLooks> seen;
        ModalHand hand(ModalHand::answerBoxes(QStringLiteral("OK"), seen));
        app_error::guarded([] { throw AppError(QStringLiteral("ポートは使用中です")); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text, QStringLiteral("ポートは使用中です"));
        QCOMPARE(seen.first().title, desktop.form.windowTitle()); // the caption rule's title
        QVERIFY(seen.first().title.endsWith(QStringLiteral(") サーバーで起動中")));
        QCOMPARE(seen.first().buttons, QStringList{"OK"});
        app_error::setReporter({});
    }
};

QTEST_MAIN(ErrorReportTest)
#include "error_report_test.moc"
