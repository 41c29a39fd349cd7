// The settings store over a real settings file in a temporary XDG_CONFIG_HOME.
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "platform/settings_store.h"
#include "tests/support/temp_config.h"

#include <QFile>
#include <QTest>

class SettingsStoreTest : public TempConfigTest {
    Q_OBJECT

private slots:
    void init() { config->removeSettingsFile(); }

    void reads_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no file") << QByteArray() << QByteArray();
        QTest::newRow("missing key") << QByteArray("[General]\nOther=x\n") << QByteArray();
        QTest::newRow("empty value") << QByteArray("[General]\nUserName=\n") << QByteArray();
        QTest::newRow("plain text") << QByteArray("[General]\nUserName=ken\n") << QByteArray("ken");
        QTest::newRow("Japanese text is read as code page 932")
            << QByteArray("[General]\nUserName=\xe3\x81\x91\xe3\x82\x93\n") << cp932::fromUnicode(QStringLiteral("けん"));
        QTest::newRow("text stops at its first NUL") << QByteArray("[General]\nUserName=ab\\0cd\n") << QByteArray("ab");
        QTest::newRow("unparsable file reads as missing") << QByteArray("\x00\x01garbage[[[\n", 14) << QByteArray();
    }
    void reads() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        if (!file.isNull())
            config->writeSettingsFile(file);
        QCOMPARE(settings_store::read(QStringLiteral("UserName")), expected);
    }

    void aValueOfAnotherTypeIsAnError_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("list") << QByteArray("[General]\nUserName=a, b\n");
        QTest::newRow("integer variant") << QByteArray("[General]\nUserName=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
    }
    void aValueOfAnotherTypeIsAnError() {
        QFETCH(QByteArray, file);
        config->writeSettingsFile(file);
        QVERIFY_THROWS_EXCEPTION(AppError, settings_store::read(QStringLiteral("UserName")));
    }

    // The switches: a value nobody can have meant stands for the default.
    void switchesReadTheirDefaultUnlessClearlySet_data() {
        QTest::addColumn<QByteArray>("value"); // null: no value
        QTest::addColumn<bool>("discoverable");
        QTest::addColumn<bool>("chatLines");
        QTest::addColumn<bool>("messages");
        QTest::newRow("missing") << QByteArray() << true << false << true;
        QTest::newRow("true") << QByteArray("true") << true << true << true;
        QTest::newRow("false") << QByteArray("false") << false << false << false;
        QTest::newRow("either case, spaces around") << QByteArray("\" TRUE \"") << true << true << true;
        QTest::newRow("something else") << QByteArray("yes") << true << false << true;
        QTest::newRow("of another type") << QByteArray("a, b") << true << false << true;
    }
    void switchesReadTheirDefaultUnlessClearlySet() {
        QFETCH(QByteArray, value);
        QFETCH(bool, discoverable);
        QFETCH(bool, chatLines);
        QFETCH(bool, messages);
        if (!value.isNull())
            config->writeSettingsFile("[General]\nDiscoverable=" + value + "\nNotifyChatLines=" + value +
                                      "\nNotifyMessages=" + value + "\n");
        QCOMPARE(settings_store::readDiscoverable(), discoverable);
        QCOMPARE(settings_store::readNotifyChatLines(), chatLines);
        QCOMPARE(settings_store::readNotifyMessages(), messages);
    }

    void aSwitchIsStoredAsText() {
        settings_store::writeSwitch(settings_store::NotifyChatLines, true);
        settings_store::writeSwitch(settings_store::NotifyMessages, false);
        QCOMPARE(settings_store::read(QStringLiteral("NotifyChatLines")), QByteArray("true"));
        QCOMPARE(settings_store::read(QStringLiteral("NotifyMessages")), QByteArray("false"));
    }

    void writeThenRead() {
        const QByteArray name = cp932::fromUnicode(QStringLiteral("  ＡＢＣ ①"));
        settings_store::write(QStringLiteral("UserName"), name);
        settings_store::write(QStringLiteral("Last IP"), "192.168.1.10");
        QCOMPARE(settings_store::read(QStringLiteral("UserName")), name);
        QCOMPARE(settings_store::read(QStringLiteral("Last IP")), QByteArray("192.168.1.10"));
    }

    void aWriteThatFailsIsAnError() {
        // A folder where the settings file should be: nothing can be written there.
        config->removeSettingsFile();
        QDir().mkpath(config->settingsFile());
        QVERIFY_THROWS_EXCEPTION(AppError, settings_store::write(QStringLiteral("UserName"), "x"));
        QDir(config->settingsFile()).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
