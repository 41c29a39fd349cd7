// The version dialog: it shows the program's icon, closes on Enter or its OK button, and Esc does
// nothing.
#include "dialogs/ver_info.h"
#include "tests/ui/desktop_fixture.h"

#include <QLabel>
#include <QTest>

// Opens the version dialog through its menu action, with a ModalHand pressing keys while trigger
// is still running, and builds a second dialog directly to look at its icon and button text.
class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void escDoesNothingAndEnterCloses() {
        DesktopFixture desktop;
        bool openAfterEsc = false;
        ModalHand hand([&](QWidget& modal) {
            QTest::keyClick(&modal, Qt::Key_Escape);
            openAfterEsc = modal.isVisible();
            QTest::keyClick(&modal, Qt::Key_Return);
        });
        desktop.form.mmVersionInfo->trigger();
        QCOMPARE(hand.handled, 1);
        QVERIFY(openAfterEsc);
        QVERIFY(!desktop.windows.aboutBox.isVisible());
    }

    void showsTheProgramsIcon() {
        TAboutBox box;
        const QPixmap icon = box.Image1->pixmap();
        QVERIFY(!icon.isNull());
        // The size is taken in device-independent pixels, so a 64 by 64 pixmap with a ratio of 2
        // also passes as 32 by 32.
        QCOMPARE(icon.deviceIndependentSize().toSize(), QSize(32, 32));
        QCOMPARE(box.Button1->text(), QStringLiteral("ＯＫ"));
    }
};

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
