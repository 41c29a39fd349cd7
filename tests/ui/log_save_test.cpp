// Saving the log: every line in code page 932 followed by CR LF, nothing before or after; the
// dialog's settings, its memory of the last file and type; a failing write is reported.
#include "desktop_fixture.h"
#include "platform/app_error.h"
#include "tests/support/wait_for.h"
#include "ui/log_save_dialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

namespace {

// The log as the view shows it, line by line, written the way the file must hold it.
QByteArray shownLogAsFile(const LogView& log) {
    QByteArray bytes;
    if (log.document()->isEmpty())
        return bytes;
    for (QTextBlock block = log.document()->begin(); block.isValid(); block = block.next())
        bytes += cp932::fromUnicode(block.text()) + "\r\n";
    return bytes;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Chooses a file type by the label the user sees.
void chooseType(QFileDialog& dialog, const QString& label) {
    for (const QString& filter : dialog.nameFilters())
        if (filter.startsWith(label))
            dialog.selectNameFilter(filter);
}

// Answers the save dialog with a file and a file type, and a question to replace a file with Yes.
std::function<void(QWidget&)> saveAs(const QString& path, const QString& type = {}) {
    return [path, type](QWidget& modal) {
        if (auto* question = qobject_cast<QMessageBox*>(&modal)) {
            question->button(QMessageBox::Yes)->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        QVERIFY(dialog);
        if (!type.isEmpty())
            chooseType(*dialog, type);
        // Typed into the name field, as the user does.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept(); // as the Save button does
    };
}

// What the save dialog proposes when it opens; it is then cancelled.
struct Proposal {
    QStringList files;
    QString type;
};

std::function<void(QWidget&)> lookAndCancel(Proposal& proposal) {
    return [&proposal](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        QVERIFY(dialog);
        proposal = {dialog->selectedFiles(), dialog->selectedNameFilter()};
        dialog->reject();
    };
}

const QString TextFiles = QStringLiteral("テキストファイル(*.txt)");
const QString LogFiles = QStringLiteral("ログファイル(*.log)");
const QString AllFiles = QStringLiteral("全てのファイル(*.*)");

// The file types as the user sees them.
QStringList shownTypes(const QFileDialog& dialog) {
    const auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QStringList shown;
    for (int i = 0; types && i < types->count(); ++i)
        shown.append(types->itemText(i));
    return shown;
}

// Answers the save dialog with a name it must refuse: what the message box said, and whether the
// dialog stayed open; the dialog is then cancelled.
struct Refusal {
    QList<BoxLooks> boxes;
    bool stayedOpen = false;
};

std::function<void(QWidget&)> refuse(const QString& path, Refusal& refusal) {
    return [path, &refusal](QWidget& modal) {
        if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
            refusal.boxes.append(looksOf(*box));
            box->buttons().first()->click();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        QVERIFY(dialog);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        static_cast<QDialog*>(dialog)->accept();
        refusal.stayedOpen = dialog->isVisible();
        dialog->reject();
    };
}

} // namespace

class LogSaveTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    void everyLineInCodePage932WithCrLf() {
        DesktopFixture desktop;
        desktop.form.logAppend(cp932::fromUnicode(QStringLiteral("[ken] : 日本語の行 ～ ①")));
        desktop.form.logAppend({});
        desktop.form.logAppend("last line");
        // The view shows new lines a moment later.
        QVERIFY(waitUntil([&] { return desktop.form.Memo1->document()->blockCount() == 4; }));
        {
            ModalHand hand(saveAs(file("log.txt")));
            desktop.form.mmLogOutput->trigger();
        }
        const QByteArray saved = contents(file("log.txt"));
        QCOMPARE(saved, shownLogAsFile(*desktop.form.Memo1));
        QVERIFY(!saved.startsWith("\xEF\xBB\xBF"));
        QVERIFY(saved.contains(
            "[ken] : \x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8d\x73 \x81\x60 \x87\x40\r\n\r\nlast line\r\n"));
        QCOMPARE(saved.count("\r\n"), 4); // the banner, the three lines
    }

    void anEmptyLogEmptiesTheFile() {
        QFile old(file("old.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier log\r\n");
        old.close();
        DesktopFixture desktop;
        desktop.form.mmLogClear->trigger();
        ModalHand hand(saveAs(file("old.txt")));
        desktop.form.mmLogOutput->trigger();
        QCOMPARE(hand.handled, 2); // the dialog, then its question before replacing the file
        QCOMPARE(contents(file("old.txt")), QByteArray());
    }

    void theDialogProposesChatLogFirstAndTheLastFileAndTypeNext() {
        DesktopFixture desktop;
        Proposal first;
        {
            ModalHand hand(lookAndCancel(first));
            desktop.form.mmLogOutput->trigger();
        }
        QCOMPARE(QFileInfo(first.files.value(0)).fileName(), QStringLiteral("ChatLog.txt"));
        QCOMPARE(first.type, TextFiles);
        QCOMPARE(shownTypes(*desktop.form.SaveDialog1), (QStringList{TextFiles, LogFiles, AllFiles}));
        {
            ModalHand hand(saveAs(file("chat.log"), LogFiles));
            desktop.form.mmLogOutput->trigger();
        }
        QVERIFY(QFile::exists(file("chat.log")));
        Proposal second;
        {
            ModalHand hand(lookAndCancel(second));
            desktop.form.mmLogOutput->trigger();
        }
        QCOMPARE(second.files, QStringList{file("chat.log")});
        QCOMPARE(second.type, LogFiles);
    }

    void theNameIsUsedAsGiven() {
        DesktopFixture desktop;
        ModalHand hand(saveAs(file("no_extension")));
        desktop.form.mmLogOutput->trigger();
        QVERIFY(QFile::exists(file("no_extension")));
        QVERIFY(!QFile::exists(file("no_extension.txt")));
    }

    // "All files" matches a name without a dot, and choosing it leaves the name as it was: it
    // never turns "ChatLog.txt" into "ChatLog.*".
    void allFilesMatchesEveryNameAndKeepsTheName() {
        DesktopFixture desktop;
        QFileDialog& dialog = *desktop.form.SaveDialog1;
        QString nameAfterChoosing;
        {
            ModalHand hand([&](QWidget& modal) {
                auto& shown = static_cast<QFileDialog&>(modal);
                chooseType(shown, AllFiles);
                auto* name = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                nameAfterChoosing = name->text();
                name->setText(file(name->text()));
                static_cast<QDialog&>(shown).accept();
            });
            desktop.form.mmLogOutput->trigger();
        }
        QCOMPARE(nameAfterChoosing, QStringLiteral("ChatLog.txt"));
        QVERIFY(QFile::exists(file("ChatLog.txt")));
        const auto* files = dialog.findChild<QFileSystemModel*>();
        QVERIFY(files);
        QVERIFY(QDir::match(files->nameFilters(), QStringLiteral("ChatLog")));
        QVERIFY(QDir::match(files->nameFilters(), QStringLiteral("ChatLog.txt")));
    }

    void aNameItCannotWriteAsGivenIsRefusedWithTheDialogOpen_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("a folder that does not exist") << "nosuch/ChatLog.txt"
                                                      << "がありません。";
        QTest::newRow("a wildcard") << "ChatLog.*"
                                    << "ファイル名に * や ? は使えません。";
        QTest::newRow("a question mark") << "Chat?.txt"
                                         << "ファイル名に * や ? は使えません。";
    }
    void aNameItCannotWriteAsGivenIsRefusedWithTheDialogOpen() {
        QFETCH(QString, name);
        QFETCH(QString, why);
        DesktopFixture desktop;
        Refusal refusal;
        {
            ModalHand hand(refuse(file(name), refusal));
            desktop.form.mmLogOutput->trigger();
        }
        QVERIFY(refusal.stayedOpen);
        QCOMPARE(refusal.boxes.size(), 1);
        QCOMPARE(refusal.boxes.first().title, QStringLiteral("エラー"));
        QVERIFY2(refusal.boxes.first().text.endsWith(why), qPrintable(refusal.boxes.first().text));
        QVERIFY(!QFileInfo::exists(file(name)));
    }

    void aFailingWriteIsReportedAndTheLogStays() {
        QStringList reports;
        app_error::setReporter([&reports](const QString& text) { reports.append(text); });
        DesktopFixture desktop;
        QVERIFY(waitUntil([&] { return !desktop.form.Memo1->toPlainText().isEmpty(); })); // the banner shows
        const QByteArrayList before = desktop.form.Memo1->lines();
        const QString blocksBefore = desktop.form.Memo1->toPlainText();
        // The device is always full: opening works, writing does not.
        ModalHand hand(saveAs(QStringLiteral("/dev/full")));
        desktop.form.mmLogOutput->trigger();
        app_error::setReporter({});
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains(QStringLiteral("/dev/full")), qPrintable(reports.first()));
        QCOMPARE(desktop.form.Memo1->lines(), before);
        QCOMPARE(desktop.form.Memo1->toPlainText(), blocksBefore);
    }
};

QTEST_MAIN(LogSaveTest)
#include "log_save_test.moc"
