// A settings store of the test's own: XDG_CONFIG_HOME points into a fresh temporary folder.
// Create it before anything reads the settings; Qt keeps the first folder it sees. On Windows the
// store is a registry key of the test's own instead (temp_config_windows.cpp), and the settings
// "file" is that key.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TempConfig {
public:
    TempConfig();
    // The settings file the program reads and writes.
    QString settingsFile() const;
    // Writes the file's whole text, replacing what was there.
    void writeSettingsFile(const QByteArray& text) const;
    void removeSettingsFile() const;
#ifdef _WIN32
    // The key that holds the values, as reg.exe names it.
    QString registryKey() const;
#endif

private:
    QTemporaryDir dir;
};

// The frame of a test class with a settings store of its own, made in initTestCase before the
// first test. A test class derives from it instead of QObject, and declares no initTestCase of
// its own (that one would run instead).
class TempConfigTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<TempConfig> config;

private slots:
    void initTestCase();
};
