// The application's standard error report in the window: a message box with the error's text,
// titled with the application title as the caption rule last set it; a socket error said in
// Japanese, the system's text kept in parentheses.
#include "desktop_fixture.h"
#include "platform/app_error.h"
#include "ui/error_report.h"

#include "platform/socket_error.h"
#include "platform/socket_system.h"

#include <QTcpServer>
#include <QTest>

// Two tests cause an error while the window's reporter is installed and read the resulting box
// back through a ModalHand; the third calls the wording function directly, one table row per code,
// with no window involved. The reporter is set through app_error and not owned by the fixture, so
// the window tests put an empty one back when they are done with it.
class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    void aHandlersErrorIsShownInAMessageBox() {
        DesktopFixture desktop;
        installWindowErrorReport(desktop.form);
        // Hosting changes the caption from its plain start-up text, so the title checks below show
        // that the box follows the current caption.
        QVERIFY(desktop.host());
        QList<BoxLooks> seen;
        ModalHand hand(ModalHand::answerBoxes(QStringLiteral("OK"), seen));
        // guarded() takes the throw and passes its text to the reporter. The hand clicks OK while
        // the box is open, so seen can be read as soon as the call returns.
        app_error::guarded([] { throw AppError(QStringLiteral("ポートは使用中です")); });
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text, QStringLiteral("ポートは使用中です"));
        QCOMPARE(seen.first().title, desktop.form.windowTitle()); // the caption rule's title
        QVERIFY(seen.first().title.endsWith(QStringLiteral(") サーバーで起動中")));
        QCOMPARE(seen.first().buttons, QStringList{"OK"});
        app_error::setReporter({});
    }

    void aTakenPortIsReportedInJapanese() {
        QTcpServer other; // another program on the chat's port
        // Without a port argument the system picks a free one; serverPort() below hands that same
        // port to the chat to force the clash.
        QVERIFY(other.listen(QHostAddress::LocalHost));
        DesktopFixture desktop;
        installWindowErrorReport(desktop.form);
        desktop.chat.setPort(other.serverPort());
        QList<BoxLooks> seen;
        ModalHand hand(ModalHand::answerBoxes(QStringLiteral("OK"), seen));
        // DesktopFixture::host() would not do here: it sets the port to 0 first and so would get a
        // free one instead of the taken one.
        desktop.form.mmStartOnServer->trigger();
        // Cleared ahead of the checks, since a failing QVERIFY returns from the function at once.
        app_error::setReporter({});
        QVERIFY(!desktop.chat.isHosting());
        QCOMPARE(seen.size(), 1);
        const QString text = seen.first().text;
        QVERIFY2(text.startsWith(QStringLiteral("チャットのポートは他のプログラムが使っています。")),
                 qPrintable(text));
        // The code number follows the system's text inside the parentheses, so this looks for the
        // text anywhere and the next check only for the closing one.
        QVERIFY2(text.contains(u'(' + socket_system::errorDescription(socket_system::AddressInUse)),
                 qPrintable(text));
        QVERIFY(text.endsWith(u')'));
    }

    // The system's own codes: errno values, or Winsock's on Windows.
    void socketErrorsAreSaidInJapanese_data() {
        using namespace socket_system;
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("wording");
        QTest::newRow("port taken") << AddressInUse << "bind"
                                    << "チャットのポートは他のプログラムが使っています。";
        QTest::newRow("port not allowed") << AccessDenied << "bind"
                                          << "このポートを開く権限がありません。";
        QTest::newRow("network unreachable") << NetworkUnreachable << "connect"
                                             << "接続先のアドレスに届きません。";
        // Shares its sentence with the row above; only the system's text and number at the end
        // tell the two apart.
        QTest::newRow("host unreachable") << HostUnreachable << "connect"
                                          << "接続先のアドレスに届きません。";
        QTest::newRow("no descriptors") << TooManySockets << "socket"
                                        << "接続に使える資源が足りません。";
        // Stands for codes without a sentence of their own, which get the general wording.
        QTest::newRow("anything else") << ConnectionAborted << "async"
                                       << "通信でエラーが起きました。";
    }
    void socketErrorsAreSaidInJapanese() {
        QFETCH(int, code);
        QFETCH(QString, call);
        QFETCH(QString, wording);
        // The temporary from toLatin1() lives until the end of this statement, so the pointer
        // stays valid for the whole call.
        const QString text = socketErrorText(code, call.toLatin1().constData());
        QVERIFY2(text.startsWith(wording), qPrintable(text));
        const QString system = socket_system::errorDescription(code);
        // For a system text X and code 98 the result must end in " (X (98))". Start and end are
        // checked separately, which leaves open what stands between them.
        QVERIFY2(text.endsWith(QStringLiteral(" (%1 (%2))").arg(system).arg(code)), qPrintable(text));
    }
};

QTEST_MAIN(ErrorReportTest)
#include "error_report_test.moc"
