// The settings store of a test on Windows: the registry of the current user is this process's
// own key for the test's lifetime (RegOverridePredefKey), so that tests that run side by side,
// and the user's own settings, never meet. The file's text that a test writes is read as the
// INI text it is and written into the registry value by value, as the program's QSettings would.
#include "temp_config.h"

#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <windows.h>

namespace {

QString processRoot() {
    return QStringLiteral("Software\\Mirurin tests\\%1").arg(QCoreApplication::applicationPid());
}

QString storeKey() {
    return QStringLiteral("Software\\%1\\%2")
        .arg(QLatin1String(settings_store::Organisation), QLatin1String(settings_store::Application));
}

HKEY overridden = nullptr;

void deleteTree(HKEY parent, const QString& key) {
    ::RegDeleteTreeW(parent, reinterpret_cast<const wchar_t*>(key.utf16()));
    ::RegDeleteKeyW(parent, reinterpret_cast<const wchar_t*>(key.utf16()));
}

} // namespace

TempConfig::TempConfig() {
    if (overridden)
        return; // one store for the process, as Qt keeps the first folder it sees elsewhere
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    deleteTree(HKEY_CURRENT_USER, processRoot());
    ::RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(processRoot().utf16()), 0, nullptr,
                      0, KEY_ALL_ACCESS, nullptr, &overridden, nullptr);
    ::RegOverridePredefKey(HKEY_CURRENT_USER, overridden);
}

QString TempConfig::settingsFile() const {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, settings_store::Organisation,
                     settings_store::Application)
        .fileName();
}

QString TempConfig::registryKey() const {
    return QStringLiteral("HKCU\\") + processRoot() + u'\\' + storeKey();
}

void TempConfig::writeSettingsFile(const QByteArray& text) const {
    removeSettingsFile();
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(ini);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    const QSettings parsed(ini, QSettings::IniFormat);
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, settings_store::Organisation,
                    settings_store::Application);
    for (const QString& key : parsed.allKeys())
        store.setValue(key, parsed.value(key));
}

void TempConfig::removeSettingsFile() const {
    deleteTree(HKEY_CURRENT_USER, storeKey());
}

void TempConfigTest::initTestCase() {
    config = std::make_unique<TempConfig>();
}
