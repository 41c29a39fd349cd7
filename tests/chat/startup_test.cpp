// Start-up: the banner, the chat name from the settings, the computer name or "user", the caption.
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "platform/settings_store.h"
#include "tests/support/chat_harness.h"
#include "tests/support/temp_config.h"

#include <QTest>

namespace {

// Runs the chat window's start-up against a headless view and checks the log, caption, name and
// settings it leaves. Constructing a Started is the start-up: it hooks the log, then calls
// FormCreate through app_error::guarded. A settings file or error reporter must therefore be in
// place before the object is built. init removes the settings file ahead of each test.
struct Started {
    HeadlessView view;
    QByteArrayList log;
    // Members are built in the order of declaration, so view already exists when chat is handed
    // it.
    TChatWindow chat{view};
    Started() {
        view.onLog = [this](const QByteArray& line) { log.append(line); };
        app_error::guarded([this] { chat.FormCreate(); });
    }
};

} // namespace

class StartupTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void init() { config->removeSettingsFile(); }

    void bannerAndIdleCaption() {
        Started s;
        QCOMPARE(s.log.size(), 1);
        QVERIFY(s.log.first().startsWith(sjis(QStringLiteral("みるりん  presented by "))));
        QCOMPARE(s.view.caption(), sjis(QStringLiteral("みるりん")));
        QCOMPARE(s.view.applicationTitle(), sjis(QStringLiteral("みるりん")));
        QVERIFY(s.chat.isIdle());
    }

    void chatName_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("stored name") << QByteArray("[General]\nUserName=ken\n") << QByteArray("ken");
        QTest::newRow("blanks are a name") << QByteArray("[General]\nUserName=\"  \"\n") << QByteArray("  ");
        QTest::newRow("empty name takes the computer name") << QByteArray("[General]\nUserName=\n") << computerName();
        QTest::newRow("no settings take the computer name") << QByteArray() << computerName();
    }
    void chatName() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        // Only the last row passes a null array, and for it no settings file is written.
        if (!file.isNull())
            config->writeSettingsFile(file);
        Started s;
        QCOMPARE(s.chat.myName(), expected);
    }

    // init has removed the file, so an empty read means start-up took a name without writing it.
    void nothingIsStoredAtStartUp() {
        Started s;
        QCOMPARE(settings_store::read(QStringLiteral("UserName")), QByteArray());
    }

    void aNameOfAnotherTypeEndsStartUpThere() {
        // In Qt's INI format an unquoted comma makes a list, here of a and b, instead of one
        // string.
        config->writeSettingsFile("[General]\nUserName=a, b\n");
        QStringList reported;
        app_error::setReporter([&](const QString& text) { reported.append(text); });
        Started s;
        // The reporter refers to the local list, so it is cleared before the checks, which can
        // return early.
        app_error::setReporter({});
        QCOMPARE(reported.size(), 1);
        QVERIFY(s.chat.myName().isEmpty());
        QCOMPARE(s.view.caption(), sjis(QStringLiteral("みるりん"))); // the caption keeps its start-up text
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
