/*
 * Redirects the settings to a temporary folder through the environment and lets QSettings itself
 * name the file, so tests and program agree on the path.
 */
#include "temp_config.h"

#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>

TempConfig::TempConfig() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }

QString TempConfig::settingsFile() const {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, settings_store::Organisation,
                     settings_store::Application)
        .fileName();
}

void TempConfig::writeSettingsFile(const QByteArray& text) const {
    const QString path = settingsFile();
    // Opening a file creates no folders, and a fresh temporary folder doesn't yet hold the one for
    // the settings.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
}

void TempConfig::removeSettingsFile() const { QFile::remove(settingsFile()); }

void TempConfigTest::initTestCase() {
    config = std::make_unique<TempConfig>();
}
