// The user name command: the dialog shows the current name, refuses an empty one, stops typing at
// 32 characters, and only OK changes the name and stores it.
#include "dialogs/length_limited_edit.h"
#include "dialogs/usrNameDlg.h"
#include "platform/settings_store.h"
#include "tests/support/wait_for.h"
#include "tests/ui/desktop_fixture.h"

#include <QClipboard>
#include <QTest>

namespace {

// Runs the user name command through its menu action and compares the name in use with the name in
// the settings. runUserNameCommand installs a ModalHand, triggers the action and lets act play the
// user. Each test collects what it sees inside act and checks it once the command has returned.
// The name ken belongs to the run and is not in the settings, so an empty storedName() means that
// nothing was written.
QByteArray storedName() { return settings_store::read(QStringLiteral("UserName")); }

// Runs the user name command, with the user's part played by act once the dialog is up.
void runUserNameCommand(DesktopFixture& desktop, std::function<void(TUserNameDialog&)> act,
                        QList<BoxLooks>* boxes = nullptr) {
    ModalHand hand([&](QWidget& modal) {
        // The refusal box opens while act is still busy with the name dialog, so this handler is
        // entered a second time, nested in the first. The box is closed here so that act can go
        // on.
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            // Tests that expect no box pass no list; a box would still be closed, but not
            // recorded.
            if (boxes)
                boxes->append(looksOf(*box));
            box->buttons().first()->click();
        } else if (auto* dialog = dynamic_cast<TUserNameDialog*>(&modal)) {
            act(*dialog);
        }
    });
    desktop.form.mmUserName->trigger();
}

} // namespace

class UserNameDialogTest : public QObject {
    Q_OBJECT

private slots:
    void theDialogShowsTheNameWhollySelected() {
        DesktopFixture desktop;
        QString shown;
        // Results leave the lambda through locals because a failing QVERIFY only returns from the
        // function it stands in. Inside act that would skip the click that closes the dialog.
        bool selected = false;
        runUserNameCommand(desktop, [&](TUserNameDialog& dialog) {
            // Focus and selection may arrive only after further events, so they are waited for and
            // not read at once.
            selected = waitUntil([&] { return dialog.Edit1->hasFocus() && dialog.Edit1->hasSelectedText(); });
            shown = dialog.Edit1->selectedText();
            dialog.btCancel->click();
        });
        QVERIFY(selected);
        QCOMPARE(shown, QStringLiteral("ken"));
    }

    void onlyOKChangesAndStoresTheName_data() {
        QTest::addColumn<QString>("typed"); // empty: the name is left as shown
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("a new name") << "みるりん太郎"
                                    << "btOK" << cp932::fromUnicode(QStringLiteral("みるりん太郎"))
                                    << cp932::fromUnicode(QStringLiteral("みるりん太郎"));
        // Three blanks come back as three blanks: the name is not trimmed, and only a name with no
        // characters is refused.
        QTest::newRow("blanks are a name") << "   "
                                           << "btOK" << QByteArray("   ") << QByteArray("   ");
        // The settings hold no name before this row, so finding ken there afterwards shows that OK
        // writes even an unchanged name.
        QTest::newRow("the same name is written again") << ""
                                                        << "btOK" << QByteArray("ken") << QByteArray("ken");
        QTest::newRow("Cancel after editing") << "bob"
                                              << "btCancel" << QByteArray("ken") << QByteArray();
    }
    void onlyOKChangesAndStoresTheName() {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, stored);
        DesktopFixture desktop;
        runUserNameCommand(desktop, [&](TUserNameDialog& dialog) {
            if (!typed.isEmpty())
                dialog.Edit1->setText(typed);
            // The column holds the button's object name, so a row must spell it exactly; findChild
            // gives null for a name it does not find.
            dialog.findChild<QPushButton*>(button)->click();
        });
        QCOMPARE(desktop.chat.myName(), name);
        QCOMPARE(storedName(), stored);
    }

    void anEmptyNameIsRefusedAndTheDialogStaysOpen() {
        DesktopFixture desktop;
        QList<BoxLooks> boxes;
        bool openAfterTheRefusal = false;
        // The starting text differs from the expected empty one, so the check below cannot pass
        // unless act really read the field.
        QString nameAfterTheRefusal = QStringLiteral("(not looked at)");
        runUserNameCommand(
            desktop,
            [&](TUserNameDialog& dialog) {
                dialog.Edit1->clear();
                QTest::keyClick(dialog.Edit1, Qt::Key_Return); // Enter presses OK, the default button
                openAfterTheRefusal = dialog.isVisible();
                nameAfterTheRefusal = dialog.Edit1->text();
                dialog.btCancel->click();
            },
            &boxes);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().title, QStringLiteral("エラー"));
        QCOMPARE(boxes.first().text, QStringLiteral("ユーザー名を入力して下さい"));
        QCOMPARE(boxes.first().icon, QMessageBox::NoIcon);
        QCOMPARE(boxes.first().buttons, QStringList{"OK"});
        QVERIFY(openAfterTheRefusal);
        QCOMPARE(nameAfterTheRefusal, QString());
        QCOMPARE(desktop.chat.myName(), QByteArray("ken"));
        QCOMPARE(storedName(), QByteArray());
    }

    void typingStopsAt32Characters() {
        DesktopFixture desktop;
        runUserNameCommand(desktop, [&](TUserNameDialog& dialog) {
            dialog.Edit1->clear();
            // Typed key by key, the first 32 characters go in and the last 8 are ignored.
            QTest::keyClicks(dialog.Edit1, QString(40, u'x'));
            dialog.btOK->click();
        });
        QCOMPARE(desktop.chat.myName(), QByteArray(32, 'x'));
    }

    void aLongerNameShowsWholeAndCanOnlyShrink() {
        DesktopFixture desktop(QString(40, u'n')); // a name for the run, never cut to the field
        QString shown, afterTyping, afterErasing;
        runUserNameCommand(desktop, [&](TUserNameDialog& dialog) {
            shown = dialog.Edit1->text();
            // Moves the cursor to the end and drops the selection. With the whole name still
            // selected, the next key would replace it instead of adding to it.
            dialog.Edit1->end(false);
            QTest::keyClick(dialog.Edit1, Qt::Key_A);
            afterTyping = dialog.Edit1->text();
            QTest::keyClick(dialog.Edit1, Qt::Key_Backspace);
            // After the erasure 39 characters remain, still over the limit of 32, so this key adds
            // nothing either.
            QTest::keyClick(dialog.Edit1, Qt::Key_A); // still past the limit
            afterErasing = dialog.Edit1->text();
            // Setting the text from code is not held to the limit, so all 40 characters are back
            // before OK stores them.
            dialog.Edit1->setText(shown);
            dialog.btOK->click();
        });
        QCOMPARE(shown, QString(40, u'n'));
        QCOMPARE(afterTyping, QString(40, u'n'));
        QCOMPARE(afterErasing, QString(39, u'n'));
        QCOMPARE(storedName(), QByteArray(40, 'n'));
    }

    void aPasteIsCutAtTheLimit_data() {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("result");
        // Thirty characters leave room for two of the five pasted, so bc goes in and def is
        // dropped, wherever the cursor stands.
        QTest::newRow("at the end") << 30 << QString(30, u'a') + QStringLiteral("bc");
        QTest::newRow("at the start") << 0 << QStringLiteral("bc") + QString(30, u'a');
        QTest::newRow("in the middle") << 10 << QString(10, u'a') + QStringLiteral("bc") + QString(20, u'a');
    }
    void aPasteIsCutAtTheLimit() {
        QFETCH(int, cursor);
        QFETCH(QString, result);
        LengthLimitedEdit edit(TUserNameDialog::MaxNameLength, nullptr);
        edit.setText(QString(30, u'a'));
        // setText leaves the cursor at the end, so the position has to be set after it.
        edit.setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(QStringLiteral("bcdef"));
        QTest::keySequence(&edit, QKeySequence::Paste);
        QCOMPARE(edit.text(), result);
        // The cursor ends up behind the part that was accepted: from 10 it moves to 12, not to 15.
        QCOMPARE(edit.cursorPosition(), cursor + 2);
    }
};

QTEST_MAIN(UserNameDialogTest)
#include "user_name_dialog_test.moc"
