// A settings store of the test's own: XDG_CONFIG_HOME points into a fresh temporary folder.
// Create it before anything reads the settings; Qt keeps the first folder it sees.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TempConfig {
public:
    TempConfig();
    // The settings file the program reads and writes.
    QString settingsFile() const;
    // Writes the file's whole text, replacing what was there.
    void writeSettingsFile(const QByteArray& text) const;
    void removeSettingsFile() const;

private:
    QTemporaryDir dir;
};
