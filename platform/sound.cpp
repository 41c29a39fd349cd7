/*
 * Beeps without trying playFile when the name yields an empty path.
 */
#include "sound.h"

#include "data_files.h"

#include <QApplication>

void SoundPlayer::play(const QString& fileName) {
    const QString path = data_files::find(fileName);
    if (path.isEmpty() || !playFile(path))
        QApplication::beep();
}
