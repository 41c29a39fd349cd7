// The sound on Windows: the system's own PlaySound, which plays a wave file asynchronously on the
// default output; where it cannot (no file, no output device) the system's beep sounds instead.
#include "sound.h"

#include "data_files.h"

#include <QDir>

#include <windows.h>

#include <mmsystem.h> // needs windows.h before it

void SoundPlayer::play(const QString& fileName) {
    const QString path = data_files::find(fileName);
    // SND_NODEFAULT: a file that cannot be played is not replaced by the system's default sound,
    // so that the failure is seen and the beep takes its place.
    if (path.isEmpty() ||
        !::PlaySoundW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()), nullptr,
                      SND_FILENAME | SND_ASYNC | SND_NODEFAULT))
        ::MessageBeep(MB_OK);
}
