// The beep is heard: a PulseAudio daemon of the test's own with a null sink, and a recorder on
// the sink's monitor that must see samples that are not silence while the beep plays; and it is
// not heard while the desktop's switch for event sounds is off (GSettings, in memory for the
// test). Skipped where PulseAudio is not installed.
#include "platform/sound.h"
#include "tests/support/wait_for.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
// GIO has fields named "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

constexpr int StartMs = 10000;             // a daemon's or recorder's start on a loaded machine
constexpr int HearMs = 10000;              // the beep's first samples reaching the monitor
constexpr int Loud = 1000;                 // of 32767: far above the null sink's silence (0)
constexpr int Rate = 22050;                // samples a second of the recording
constexpr qsizetype BeepLength = Rate / 2; // over three times the beep's 0.15 s
const QString Sink = u"mirurin_test_sink"_qs;

// A sound server with one null sink, in a runtime folder of its own, which every PulseAudio
// client of this process talks to.
class PrivateSoundServer {
public:
    PrivateSoundServer() { qputenv("PULSE_SERVER", "unix:" + socketPath().toUtf8()); }
    ~PrivateSoundServer() {
        daemon.kill();
        daemon.waitForFinished();
    }

    bool start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_qs, dir.path());
        environment.insert(u"XDG_RUNTIME_DIR"_qs, dir.path());
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n: none of the machine's default modules, only the sink and the socket; errors alone
        // in the log (--log-level=0).
        daemon.start(u"pulseaudio"_qs,
                     {u"--daemonize=no"_qs, u"-n"_qs, u"--exit-idle-time=-1"_qs, u"--use-pid-file=no"_qs,
                      u"--disable-shm=yes"_qs, u"--log-level=0"_qs,
                      u"--load=module-null-sink sink_name="_qs + Sink,
                      u"--load=module-native-protocol-unix auth-anonymous=1 socket="_qs + socketPath()});
        return daemon.waitForStarted() &&
               waitUntil([&] { return QFileInfo(socketPath()).exists(); }, StartMs);
    }

    QString socketPath() const { return dir.filePath(u"native"_qs); }

private:
    QTemporaryDir dir;
    QProcess daemon;
};

// The sink's monitor, recorded as 16-bit mono samples.
class MonitorRecorder {
public:
    ~MonitorRecorder() {
        recorder.kill();
        recorder.waitForFinished();
    }

    bool start() {
        recorder.start(u"parec"_qs,
                       {u"--device="_qs + Sink + u".monitor"_qs, u"--raw"_qs, u"--format=s16le"_qs,
                        u"--channels=1"_qs, u"--rate=22050"_qs, u"--latency-msec=20"_qs});
        // Recording has begun once the first samples (silence) arrive.
        return recorder.waitForStarted() && waitUntil([&] { return takeLoudest() >= 0; }, StartMs);
    }

    // The loudest sample read since the last call; -1 when nothing came.
    int takeLoudest() {
        pending += recorder.readAllStandardOutput();
        if (pending.size() < 2)
            return -1;
        int loudest = 0;
        const qsizetype whole = pending.size() & ~qsizetype(1);
        for (qsizetype i = 0; i < whole; i += 2) {
            const auto sample = qint16(quint8(pending[i]) | quint8(pending[i + 1]) << 8);
            loudest = std::max(loudest, std::abs(int(sample)));
        }
        pending.remove(0, whole);
        samples += whole / 2;
        return loudest;
    }

    // The loudest sample of the next count samples the sink plays; -1 when they did not come.
    int loudestOfNext(qsizetype count) {
        const qsizetype until = samples + count;
        int loudest = -1;
        const bool recorded = waitUntil(
            [&] {
                loudest = std::max(loudest, takeLoudest());
                return samples >= until;
            },
            HearMs);
        return recorded ? loudest : -1;
    }

private:
    QProcess recorder;
    QByteArray pending;
    qsizetype samples = 0; // read so far
};

// The desktop's switch for event sounds, in the memory backend that the test chose.
void setEventSounds(bool on) {
    GSettings* settings = g_settings_new("org.gnome.desktop.sound");
    g_settings_set_boolean(settings, "event-sounds", on);
    g_object_unref(settings);
}

} // namespace

class SoundTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(u"pulseaudio"_qs).isEmpty() ||
            QStandardPaths::findExecutable(u"parec"_qs).isEmpty())
            QSKIP("pulseaudio or parec is not installed (Debian: pulseaudio, pulseaudio-utils)");
        // The suite keeps every other test silent with libcanberra's null driver.
        qputenv("CANBERRA_DRIVER", "pulse");
        qputenv("GSETTINGS_BACKEND", "memory");
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void beepIsHeard() {
        PrivateSoundServer server;
        QVERIFY(server.start());
        MonitorRecorder monitor;
        QVERIFY(monitor.start());
        QVERIFY2(monitor.takeLoudest() < Loud, "the null sink is not silent before the beep");
        SoundPlayer sound;
        sound.play(u"ChatBeep.wav"_qs);
        QVERIFY2(waitUntil([&] { return monitor.takeLoudest() >= Loud; }, HearMs),
                 "no sound reached the sink");
    }

    // A sound server that starts after the program did is found at the next beep.
    void serverStartingLaterIsFound() {
        PrivateSoundServer server;
        SoundPlayer sound;
        sound.play(u"ChatBeep.wav"_qs); // no server yet: the system's beep
        QVERIFY(server.start());
        MonitorRecorder monitor;
        QVERIFY(monitor.start());
        sound.play(u"ChatBeep.wav"_qs);
        QVERIFY2(waitUntil([&] { return monitor.takeLoudest() >= Loud; }, HearMs),
                 "no sound reached the sink");
    }

    // Switched off, the beep is silent for the whole time it would play, and no system beep
    // stands in for it; switched on again, the next one is heard.
    void theDesktopsSwitchSilencesTheBeep() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema =
            source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.sound", TRUE) : nullptr;
        if (!schema)
            QSKIP("GNOME's sound settings schema is not installed (Debian: gsettings-desktop-schemas)");
        g_settings_schema_unref(schema);
        PrivateSoundServer server;
        QVERIFY(server.start());
        MonitorRecorder monitor;
        QVERIFY(monitor.start());
        SoundPlayer sound;
        setEventSounds(false);
        sound.play(u"ChatBeep.wav"_qs);
        const int loudest = monitor.loudestOfNext(BeepLength);
        setEventSounds(true);
        QVERIFY2(loudest >= 0, "the recorder stopped");
        QVERIFY2(loudest < Loud, "the beep sounded while event sounds were off");
        sound.play(u"ChatBeep.wav"_qs);
        QVERIFY2(waitUntil([&] { return monitor.takeLoudest() >= Loud; }, HearMs),
                 "no sound reached the sink");
    }
};

QTEST_MAIN(SoundTest)
#include "sound_test.moc"
