#include "sound.h"

#include "data_files.h"

#include <QApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

void SoundPlayer::play(const QString& fileName) {
    const QString path = data_files::find(fileName);
    if (path.isEmpty() || QMediaDevices::audioOutputs().isEmpty()) {
        QApplication::beep();
        return;
    }
    QSoundEffect* effect = effectFor(path);
    if (effect->status() == QSoundEffect::Error) {
        QApplication::beep();
        return;
    }
    // A sound still loading starts as soon as it is loaded.
    effect->play();
}

QSoundEffect* SoundPlayer::effectFor(const QString& path) {
    if (QSoundEffect* known = effects.value(path))
        return known;
    auto* effect = new QSoundEffect(this);
    // A file that fails only while loading (a broken wave) is found out after play() returned.
    connect(effect, &QSoundEffect::statusChanged, this, [effect] {
        if (effect->status() == QSoundEffect::Error)
            QApplication::beep();
    });
    effect->setSource(QUrl::fromLocalFile(path));
    effects.insert(path, effect);
    return effect;
}
