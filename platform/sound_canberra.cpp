// The sound through libcanberra, the freedesktop event sound library: it plays the file on the
// desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) on a thread of its own.
#include "sound.h"

#include <canberra.h>

// A context connected to the sound server, made on the first play that finds one.
struct SoundPlayer::Output {
    ca_context* context = nullptr;

    ~Output() { close(); }

    bool open() {
        if (context)
            return true;
        if (ca_context_create(&context) != CA_SUCCESS)
            return false;
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Mirurin", CA_PROP_APPLICATION_ID,
                                "io.github.kowaro.mirurin", CA_PROP_APPLICATION_ICON_NAME, "mirurin",
                                nullptr);
        if (ca_context_open(context) == CA_SUCCESS)
            return true;
        close();
        return false;
    }

    void close() {
        if (context)
            ca_context_destroy(context);
        context = nullptr;
    }
};

SoundPlayer::SoundPlayer() : output(std::make_unique<Output>()) {}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::playFile(const QString& path) {
    if (!output->open())
        return false;
    const QByteArray file = path.toLocal8Bit();
    // No event id: the sound server would play a cached sound of that name in place of the file.
    const int result = ca_context_play(output->context, 0, CA_PROP_MEDIA_FILENAME, file.constData(),
                                       CA_PROP_MEDIA_ROLE, "event", nullptr);
    if (result == CA_SUCCESS || result == CA_ERROR_DISABLED)
        return true;
    // A sound server that has gone, or a file it cannot play: the next play starts afresh, so that
    // a server that comes back is found again.
    output->close();
    return false;
}
