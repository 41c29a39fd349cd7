// The desktop program as its start-up sets it up: every window's title exactly its caption, and
// Qt's own texts (the save dialog, its question, the context menus) in Japanese.
#include "app/windowed_runner.h"
#include "desktop_fixture.h"
#include "ui/log_save_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

QStringList textsOf(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions)
        if (!action->isSeparator())
            texts.append(action->text().section(u'\t', 0, 0)); // without the shortcut
    return texts;
}

QStringList menuTexts(QWidget& control) {
    std::unique_ptr<QMenu> menu;
    if (auto* line = qobject_cast<QLineEdit*>(&control))
        menu.reset(line->createStandardContextMenu());
    else if (auto* text = qobject_cast<QPlainTextEdit*>(&control))
        menu.reset(text->createStandardContextMenu());
    return menu ? textsOf(menu->actions()) : QStringList();
}

QString labelText(const QFileDialog& dialog, const char* name) {
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

} // namespace

class DesktopStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpDesktopApplication(*qApp); }

    void everyTitleIsExactlyItsCaption() {
        DesktopFixture desktop;
        // Qt's window system adds the application's display name, when one is set, to every title
        // that does not end with it ("バージョン情報 — みるりん"); the program sets none.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QCOMPARE(desktop.form.windowTitle(), QStringLiteral("みるりん"));
        QCOMPARE(desktop.windows.userNameDialog.windowTitle(), QStringLiteral("ユーザー名設定"));
        QCOMPARE(desktop.windows.aboutBox.windowTitle(), QStringLiteral("バージョン情報"));
        QCOMPARE(desktop.windows.msgWindow.windowTitle(), QStringLiteral("Message to User"));
    }

    void qtsOwnTextsAreJapanese() {
        DesktopFixture desktop;
        const QFileDialog& dialog = *desktop.form.SaveDialog1;
        QStringList buttons;
        for (const QAbstractButton* button : dialog.findChild<QDialogButtonBox*>()->buttons())
            buttons.append(button->text());
        QCOMPARE(buttons, (QStringList{"保存(&S)", "キャンセル"}));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
        QCOMPARE(labelText(dialog, "lookInLabel"), QStringLiteral("アドレス:"));
        QCOMPARE(labelText(dialog, "fileNameLabel"), QStringLiteral("ファイル名(&N):"));
        // The question before replacing a file.
        QMessageBox question(QMessageBox::Warning, {}, {}, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(question.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
        QCOMPARE(question.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
        QCOMPARE(menuTexts(*desktop.form.Edit1),
                 (QStringList{"元に戻す(&U)", "やり直す(&R)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)",
                              "削除", "すべてを選択"}));
        QCOMPARE(menuTexts(*desktop.form.Memo1), (QStringList{"コピー(&C)", "すべてを選択"}));
    }
};

QTEST_MAIN(DesktopStartTest)
#include "desktop_start_test.moc"
