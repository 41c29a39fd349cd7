// The settings store over a real settings file in a temporary XDG_CONFIG_HOME.
#include "platform/app_error.h"
#include "platform/cp932.h"
#include "platform/settings_store.h"
#include "tests/support/temp_config.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#ifdef _WIN32
#include <windows.h>
#endif

// The tests write raw file text or go through settings_store, then check what the store reads
// back. The config object of the base class gives access to the settings file, which the tests
// share one after another.
class SettingsStoreTest : public TempConfigTest {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // a value left by an earlier one.
    void init() { config->removeSettingsFile(); }

    void reads_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("expected");
        // A null array means that no file is written at all, unlike an empty one; reads() tells
        // them apart with isNull().
        QTest::newRow("no file") << QByteArray() << QByteArray();
        QTest::newRow("missing key") << QByteArray("[General]\nOther=x\n") << QByteArray();
        QTest::newRow("empty value") << QByteArray("[General]\nUserName=\n") << QByteArray();
        QTest::newRow("plain text") << QByteArray("[General]\nUserName=ken\n") << QByteArray("ken");
        // The file holds UTF-8, three bytes for each of the two characters, while the store hands
        // out code page 932, two bytes for each.
        QTest::newRow("Japanese text is read as code page 932")
            << QByteArray("[General]\nUserName=\xe3\x81\x91\xe3\x82\x93\n") << cp932::fromUnicode(QStringLiteral("けん"));
        // The doubled backslash puts the two characters \0 into the file, and the settings parser
        // turns them into the NUL.
        QTest::newRow("text stops at its first NUL") << QByteArray("[General]\nUserName=ab\\0cd\n") << QByteArray("ab");
        // The length is passed explicitly because the literal begins with a NUL: without it the
        // array would be empty and the row would test nothing.
        QTest::newRow("unparsable file reads as missing") << QByteArray("\x00\x01garbage[[[\n", 14) << QByteArray();
    }
    void reads() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        if (!file.isNull())
            config->writeSettingsFile(file);
        // A missing file, a missing key and an empty value all compare equal to an empty array
        // here, so callers can't rely on telling them apart.
        QCOMPARE(settings_store::read(QStringLiteral("UserName")), expected);
    }

    void aValueOfAnotherTypeIsAnError_data() {
        QTest::addColumn<QByteArray>("file");
        // An unquoted comma makes QSettings return a string list instead of a string.
        QTest::newRow("list") << QByteArray("[General]\nUserName=a, b\n");
        QTest::newRow("integer variant") << QByteArray("[General]\nUserName=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n");
    }
    void aValueOfAnotherTypeIsAnError() {
        QFETCH(QByteArray, file);
        config->writeSettingsFile(file);
        // A value that is present but isn't text must raise, whereas a missing one reads as empty.
        QVERIFY_THROWS_EXCEPTION(AppError, settings_store::read(QStringLiteral("UserName")));
    }

    // The switches: a value nobody can have meant stands for the default.
    void switchesReadTheirDefaultUnlessClearlySet_data() {
        QTest::addColumn<QByteArray>("value"); // null: no value
        QTest::addColumn<bool>("discoverable");
        QTest::addColumn<bool>("chatLines");
        QTest::addColumn<bool>("messages");
        // This row fixes the defaults: discoverable and messages are on, chat lines are off. Rows
        // with unusable values expect the same three results.
        QTest::newRow("missing") << QByteArray() << true << false << true;
        QTest::newRow("true") << QByteArray("true") << true << true << true;
        QTest::newRow("false") << QByteArray("false") << false << false << false;
        // The inner quotes belong to the file: QSettings trims spaces around an unquoted value, so
        // without them the store would never see any.
        QTest::newRow("either case, spaces around") << QByteArray("\" TRUE \"") << true << true << true;
        QTest::newRow("something else") << QByteArray("yes") << true << false << true;
        // The same kind of list makes read() raise, but the switch readers must absorb it and
        // return their default.
        QTest::newRow("of another type") << QByteArray("a, b") << true << false << true;
    }
    void switchesReadTheirDefaultUnlessClearlySet() {
        QFETCH(QByteArray, value);
        QFETCH(bool, discoverable);
        QFETCH(bool, chatLines);
        QFETCH(bool, messages);
        // One value goes under all three keys, so a single row shows how each switch treats it.
        // For "yes" the results are true, false, true, because the defaults differ.
        if (!value.isNull())
            config->writeSettingsFile("[General]\nDiscoverable=" + value + "\nNotifyChatLines=" + value +
                                      "\nNotifyMessages=" + value + "\n");
        QCOMPARE(settings_store::readDiscoverable(), discoverable);
        QCOMPARE(settings_store::readNotifyChatLines(), chatLines);
        QCOMPARE(settings_store::readNotifyMessages(), messages);
    }

    void aSwitchIsStoredAsText() {
        // Each switch is set to the opposite of its default. Reading back through read() with
        // literal names checks both the stored text and the key names behind the constants.
        settings_store::writeSwitch(settings_store::NotifyChatLines, true);
        settings_store::writeSwitch(settings_store::NotifyMessages, false);
        QCOMPARE(settings_store::read(QStringLiteral("NotifyChatLines")), QByteArray("true"));
        QCOMPARE(settings_store::read(QStringLiteral("NotifyMessages")), QByteArray("false"));
    }

    void writeThenRead() {
        // The leading spaces must survive the trimming of unquoted values, and the circled digit
        // exists in code page 932 but not in plain Shift JIS. The bytes must come back unchanged.
        const QByteArray name = cp932::fromUnicode(QStringLiteral("  ＡＢＣ ①"));
        settings_store::write(QStringLiteral("UserName"), name);
        // This key contains a space, and both values are read only after both writes, so neither
        // write may disturb the other.
        settings_store::write(QStringLiteral("Last IP"), "192.168.1.10");
        QCOMPARE(settings_store::read(QStringLiteral("UserName")), name);
        QCOMPARE(settings_store::read(QStringLiteral("Last IP")), QByteArray("192.168.1.10"));
    }

#ifdef _WIN32
    // The values live in the registry key of the program's own name, as text values, where the
    // system's own tools find them; Japanese text is stored as the Unicode text it is.
    void theRegistryKeyHoldsTheValuesAsText() {
        settings_store::write(QStringLiteral("UserName"), "ken");
        settings_store::write(QStringLiteral("Last IP"), "192.168.1.10");
        QProcess reg;
        reg.start(QStringLiteral("reg"), {QStringLiteral("query"), config->registryKey()});
        QVERIFY(reg.waitForFinished(30000));
        const QString listing = QString::fromLocal8Bit(reg.readAllStandardOutput());
        // The tool pads its columns with spaces, hence \s+ between name, type and value.
        QVERIFY2(listing.contains(QRegularExpression(QStringLiteral("UserName\\s+REG_SZ\\s+ken"))),
                 qPrintable(listing));
        QVERIFY2(
            listing.contains(QRegularExpression(QStringLiteral("Last IP\\s+REG_SZ\\s+192\\.168\\.1\\.10"))),
            qPrintable(listing));

        // Japanese text is checked through the registry API, since the tool's output passes
        // through a local 8-bit encoding.
        settings_store::write(QStringLiteral("UserName"), cp932::fromUnicode(QStringLiteral("けん")));
        wchar_t text[16] = {};
        // The size is in bytes, not characters, as RegGetValueW expects.
        DWORD size = sizeof text;
        const QString key =
            QStringLiteral("Software\\%1\\%2")
                .arg(QLatin1String(settings_store::Organisation), QLatin1String(settings_store::Application));
        // RRF_RT_REG_SZ makes the call fail for any type but text, and RegGetValueW ensures the
        // terminating NUL that fromWCharArray() needs below.
        QCOMPARE(::RegGetValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(key.utf16()), L"UserName",
                                RRF_RT_REG_SZ, nullptr, text, &size),
                 LONG(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(text), QStringLiteral("けん"));
    }
#else
    void aWriteThatFailsIsAnError() {
        // A folder where the settings file should be: nothing can be written there.
        config->removeSettingsFile();
        // mkpath() creates a directory at the very path of the file, so the write fails whatever
        // permissions the user has.
        QDir().mkpath(config->settingsFile());
        QVERIFY_THROWS_EXCEPTION(AppError, settings_store::write(QStringLiteral("UserName"), "x"));
        // Frees the path again, so that a settings file can be created there.
        QDir(config->settingsFile()).removeRecursively();
    }
#endif
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
