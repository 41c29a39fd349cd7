// The sound on Windows: the system's own PlaySound, which plays a wave file asynchronously on the
// default output. It keeps no state between plays.
#include "sound.h"

#include <QDir>

#include <windows.h>

#include <mmsystem.h> // needs windows.h before it

struct SoundPlayer::Output {};

SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer() = default;

// SND_NODEFAULT: a file that cannot be played is not replaced by the system's default sound, so
// that the failure is seen and the caller's beep takes its place.
bool SoundPlayer::playFile(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    return ::PlaySoundW(reinterpret_cast<const wchar_t*>(native.utf16()), nullptr,
                        SND_FILENAME | SND_ASYNC | SND_NODEFAULT);
}
