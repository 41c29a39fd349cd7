// Playing a sound file of the program by name, asynchronously. Sound never raises an error: where
// the file cannot be played (missing, unreadable, no audio output) the system's beep sounds instead.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QSoundEffect;

class SoundPlayer : public QObject {
public:
    using QObject::QObject;

    // The file is looked up among the program's data files; the call returns at once.
    void play(const QString& fileName);

private:
    QSoundEffect* effectFor(const QString& path);

    // One effect per file, loaded on its first play and kept for the next ones.
    QHash<QString, QSoundEffect*> effects;
};
