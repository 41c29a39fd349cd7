// The main menu: its groups and items with their captions, access keys and shortcuts, the
// shortcuts at work, the commands that hosting disables, and the help that tells of them.
#include "desktop_fixture.h"
#include "dialogs/usrNameDlg.h"
#include "platform/data_files.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>

namespace {

// Every group and item of the menu bar as "name caption shortcut", in menu order.
QStringList menuContents(QMenuBar& bar) {
    QStringList entries;
    for (QAction* group : bar.actions()) {
        entries.append(group->menu()->objectName() + ' ' + group->text());
        for (QAction* item : group->menu()->actions()) {
            const QString shortcut = item->shortcut().toString();
            entries.append("  " + item->objectName() + ' ' + item->text() +
                           (shortcut.isEmpty() ? "" : ' ' + shortcut));
        }
    }
    return entries;
}

// A caption as a text names it: without its access key and the dots of a command that asks more.
QString plainCaption(QString caption) {
    return caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&|\\.\\.\\.$")));
}

} // namespace

class MainMenuTest : public QObject {
    Q_OBJECT

private slots:
    void groupsItemsCaptionsAndShortcuts() {
        DesktopFixture desktop;
        const QStringList expected{
            "mmConnect 接続&C",
            "  mmToServer 接続(&C)",
            "  mmFindServer サーバーを探す(&F)...",
            "  mmDisconnect 切断(&D)",
            "  mmStartOnServer サーバーで起動 Ctrl+S",
            "  Exit 終了(&X)",
            "mmSeteings 設定(&S)",
            "  mmUserName ユーザーネーム(&N) Ctrl+N",
            "  mmDiscoverable 他の人から見えるようにする",
            "  mmNotifyChatLines 通知: 発言",
            "  mmNotifyMessages 通知: プライベートメッセージとビープ",
            "mmLog ログ(&L)",
            "  mmLogClear 消去(&D)",
            "  mmLogOutput 出力(&O)",
            "mmFile ファイル(&F)",
            "  mmTransfers 転送一覧(&T)...",
            "mmHelpG ヘルプ(&H)",
            "  mmHelp ヘルプ(&H)",
            "  mmVersionInfo バージョン(&A)",
        };
        QCOMPARE(menuContents(*desktop.form.MainMenu1), expected);
    }

    // The stop action writes its two log lines before it sets the button and the caption.
    void stoppingLogsBeforeTheCaptionChanges() {
        DesktopFixture desktop;
        QVERIFY(desktop.host());
        QByteArrayList loggedAtCaption;
        QString buttonAtCaption;
        connect(&desktop.form, &QWidget::windowTitleChanged, this, [&] {
            loggedAtCaption = desktop.form.Memo1->lines().mid(desktop.form.Memo1->lines().size() - 2);
            buttonAtCaption = desktop.form.Button1->text();
        });
        desktop.form.mmDisconnect->trigger();
        QCOMPARE(desktop.form.windowTitle(), QStringLiteral("みるりん"));
        QCOMPARE(loggedAtCaption,
                 (QByteArrayList{cp932::fromUnicode(QStringLiteral("サーバーを閉じました")), ""}));
        QCOMPARE(buttonAtCaption, QStringLiteral("接続"));
    }

    void ctrlSStartsHosting() {
        DesktopFixture desktop;
        QVERIFY(becomesActive(desktop.form));
        desktop.chat.setPort(0);
        QTest::keyClick(&desktop.form, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(desktop.chat.isHosting());
        QCOMPARE(desktop.form.Button1->text(), QStringLiteral("送信"));
    }

    void ctrlNOpensTheUserNameDialogOnlyWhileNoChatRuns_data() {
        QTest::addColumn<bool>("hosting");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("idle") << false << 1;
        QTest::newRow("hosting") << true << 0;
    }
    void ctrlNOpensTheUserNameDialogOnlyWhileNoChatRuns() {
        QFETCH(bool, hosting);
        QFETCH(int, dialogs);
        DesktopFixture desktop;
        QVERIFY(becomesActive(desktop.form));
        if (hosting)
            QVERIFY(desktop.host());
        ModalHand hand([](QWidget& modal) { static_cast<QDialog&>(modal).reject(); });
        QTest::keyClick(&desktop.form, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(hand.handled, dialogs);
        QCOMPARE(desktop.form.mmStartOnServer->isEnabled(), !hosting);
        QCOMPARE(desktop.form.mmToServer->isEnabled(), !hosting);
        QCOMPARE(desktop.form.mmFindServer->isEnabled(), !hosting);
        QVERIFY(desktop.form.mmDisconnect->isEnabled());
    }

    // The help tells of every command of the main menu and the roster's menu, the newer ones too.
    void theHelpNamesEveryCommand() {
        DesktopFixture desktop;
        QFile file(data_files::find(QString::fromLatin1(ChatForm::HelpFile)));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString help = QString::fromUtf8(file.readAll());
        QList<QAction*> commands = desktop.form.PopupMenu1->actions();
        for (QAction* group : desktop.form.MainMenu1->actions())
            commands += group->menu()->actions();
        for (const QAction* command : commands) {
            const QString caption = plainCaption(command->text());
            QVERIFY2(help.contains(caption), qPrintable(caption));
        }
    }

    void escapeClosesTheHelp() {
        DesktopFixture desktop;
        QVERIFY(becomesActive(desktop.form));
        desktop.form.mmHelp->trigger();
        auto* viewer = desktop.form.findChild<QWidget*>(QStringLiteral("HelpViewer"));
        QVERIFY(viewer && viewer->isVisible());
        QVERIFY(becomesActive(*viewer));
        QTest::keyClick(viewer->windowHandle(), Qt::Key_Escape);
        QVERIFY(!viewer->isVisible());
    }
};

QTEST_MAIN(MainMenuTest)
#include "main_menu_test.moc"
