// Playing a sound file of the program by name, asynchronously. Sound never raises an error: where
// the file cannot be played (missing, unreadable, no sound server) the system's beep sounds instead.
// The playing itself is the platform's (sound_canberra.cpp on Linux, sound_windows.cpp on
// Windows); this file and sound.cpp are the same everywhere.
#pragma once

#include <QString>
#include <memory>

class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // The file is looked up among the program's data files; the call returns at once.
    void play(const QString& fileName);

private:
    // The platform's sound output, opened on the first play.
    struct Output;

    // Starts the file and returns at once; false when no sound could be started, so that the
    // caller beeps. A sound the desktop's settings switch off counts as played.
    bool playFile(const QString& path);

    std::unique_ptr<Output> output;
};
