// The action button is the window's default button: one Enter in the input line, the roster view
// or on the button runs its action exactly once; in the log view Enter does nothing.
#include "desktop_fixture.h"

#include <QClipboard>
#include <QTest>

class DefaultButtonTest : public QObject {
    Q_OBJECT

private slots:
    void enterRunsTheActionOnce_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("actions");
        QTest::newRow("Enter in the input line")
            << "Edit1" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("keypad Enter in the input line")
            << "Edit1" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 1;
        QTest::newRow("Shift+Enter in the input line")
            << "Edit1" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 1;
        QTest::newRow("Ctrl+Enter in the input line")
            << "Edit1" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        QTest::newRow("Enter in the roster view")
            << "ListBox1" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("Enter on the button")
            << "Button1" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 1;
        QTest::newRow("Enter in the log view")
            << "Memo1" << int(Qt::Key_Return) << Qt::KeyboardModifiers() << 0;
    }
    void enterRunsTheActionOnce() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, actions);
        // Idle, with nothing typed, nothing on the clipboard and no last address, every run of
        // the action logs that there is no address to connect to.
        QGuiApplication::clipboard()->clear();
        DesktopFixture desktop;
        QVERIFY(becomesActive(desktop.form));
        auto* target = desktop.form.findChild<QWidget*>(control);
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        const QByteArray noAddress = cp932::fromUnicode(QStringLiteral("接続先ＩＰを指定して下さい"));
        QCOMPARE(desktop.form.Memo1->lines().count(noAddress), actions);
    }
};

QTEST_MAIN(DefaultButtonTest)
#include "default_button_test.moc"
