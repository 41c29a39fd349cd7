// The sound through libcanberra, the freedesktop event sound library: it plays the file on the
// desktop's sound server (PulseAudio, or PipeWire's PulseAudio service) on a thread of its own.
// The desktop's switch for event sounds is honoured where the desktop keeps it in GSettings.
#include "sound.h"

#include <QByteArray>

#include <canberra.h>
#include <utility>
// GIO has fields named "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

// GNOME's switch, which the desktops built on it share; MATE and Cinnamon keep their own.
const char* eventSoundSchema() {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP").toUpper();
    if (desktop.contains("MATE"))
        return "org.mate.sound";
    if (desktop.contains("CINNAMON"))
        return "org.cinnamon.desktop.sound";
    return "org.gnome.desktop.sound";
}

// The desktop's "event-sounds" setting, kept open for its later changes; none where the schema
// is not installed (GSettings would abort on an unknown schema).
GSettings* openEventSoundSwitch() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, eventSoundSchema(), TRUE) : nullptr;
    if (!schema)
        return nullptr;
    GSettings* settings = g_settings_schema_has_key(schema, "event-sounds")
                              ? g_settings_new_full(schema, nullptr, nullptr)
                              : nullptr;
    g_settings_schema_unref(schema);
    return settings;
}

} // namespace

// A context connected to the sound server, made on the first play that finds one, and the
// desktop's switch, opened on the first play.
struct SoundPlayer::Output {
    ca_context* context = nullptr;
    GSettings* eventSounds = nullptr;
    bool switchLookedFor = false;

    ~Output() {
        close();
        if (eventSounds)
            g_object_unref(eventSounds);
    }

    bool eventSoundsOff() {
        if (!std::exchange(switchLookedFor, true))
            eventSounds = openEventSoundSwitch();
        return eventSounds && !g_settings_get_boolean(eventSounds, "event-sounds");
    }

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
    if (output->eventSoundsOff())
        return true; // switched off on purpose: no sound, and no beep in its place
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
