// Both executables started from outside: what --help, --version and a wrong option print and
// return, the desktop program without a display, and what mirurin-headless links.
#include "app/program.h"
#include "platform/cp932.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"
#include "tests/support/wine.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// On a timeout both texts stay empty as well. A crashed program keeps status -1, but what it
// printed before the crash is still filled in.
struct Run {
    int status = -1; // -1: it crashed or did not end
    QString out, err;
};

// Without MIRURIN_BUILD_DIR in the environment the path becomes "/app/" plus the name. That
// program then does not start, and run() reports it as status -1.
QString executable(const QString& name) {
    return qEnvironmentVariable("MIRURIN_BUILD_DIR") + u"/app/"_qs + name;
}

// Runs an executable of the build to its end, with the environment changed as given.
Run run(const QString& name, const QStringList& arguments, const QStringList& unset = {}) {
    QProcess process;
    // A copy of the test's own environment, so variables not named in unset still reach the
    // program. It has to be handed over before start(), because a running process keeps the
    // environment it began with.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : unset)
        environment.remove(variable);
    process.setProcessEnvironment(environment);
    process.start(executable(name), arguments);
    Run result;
    // This is also false when the program could not be started at all. After kill() the second
    // wait lets the process end before its QProcess is destroyed.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash must not overwrite the -1.
    if (process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    // QProcess has buffered the two channels separately while waiting, so they can be read after
    // the end and checked apart from each other.
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// QT_QPA_PLATFORM has to go along with the two display variables: a value such as "offscreen"
// inherited from the test's environment would let a window program start with no display.
const QStringList NoDisplay{u"DISPLAY"_qs, u"WAYLAND_DISPLAY"_qs, u"QT_QPA_PLATFORM"_qs};

} // namespace

class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    // The help rows compare just the beginning, up to the bracket that opens the options, so a new
    // option does not break them. The version rows include the line feed, so nothing may follow
    // the version number on its line.
    void helpAndVersionGoToStandardOutput_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("startsWith");
        QTest::newRow("mirurin --help, no display needed")
            << "mirurin" << QStringList{"--help"} << "usage: mirurin [";
        // A Qt platform option ahead of -h must not count as unknown. The headless program refuses
        // the same option, as the table of wrong options below checks.
        QTest::newRow("mirurin -platform offscreen -h")
            << "mirurin" << QStringList{"-platform", "offscreen", "-h"} << "usage: mirurin [";
        QTest::newRow("mirurin --version")
            << "mirurin" << QStringList{"--version"} << "mirurin " MIRURIN_VERSION "\n";
        QTest::newRow("mirurin-headless -h")
            << "mirurin-headless" << QStringList{"-h"} << "usage: mirurin-headless [";
        QTest::newRow("mirurin-headless -v")
            << "mirurin-headless" << QStringList{"-v"} << "mirurin-headless " MIRURIN_VERSION "\n";
    }
    void helpAndVersionGoToStandardOutput() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, startsWith);
        // With no display variables set, the desktop program must answer before it tries to open a
        // window, or the status would not be 0.
        const Run result = run(program, arguments, NoDisplay);
        QCOMPARE(result.status, 0);
        QVERIFY2(result.out.startsWith(startsWith), qPrintable(result.out));
        // Even a stray Qt warning about the platform on standard error fails the row.
        QCOMPARE(result.err, QString());
    }

    // Status 2 stands for wrong arguments and differs from the 1 that a missing display gives.
    // Each reason ends in a line feed because the usage has to begin on the very next line.
    void aWrongOptionEndsWithStatus2AndTheUsage_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown option")
            << "mirurin" << QStringList{"--bogus"} << "mirurin: Unknown option 'bogus'.\n";
        QTest::newRow("a word") << "mirurin" << QStringList{"host"} << "mirurin: unexpected argument host\n";
        // 0 is a number but lies just below the accepted range, so this row checks the lower bound
        // rather than the parsing.
        QTest::newRow("headless port") << "mirurin-headless" << QStringList{"--port", "0"}
                                       << "mirurin-headless: --port needs a port number from 1 to 65535\n";
        QTest::newRow("a window option for no window")
            << "mirurin-headless" << QStringList{"-platform", "offscreen"}
            << "mirurin-headless: Unknown option 'platform'.\n";
    }
    void aWrongOptionEndsWithStatus2AndTheUsage() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        const Run result = run(program, arguments, NoDisplay);
        QCOMPARE(result.status, 2);
        QCOMPARE(result.out, QString());
        // For the first row the error text must begin "mirurin: Unknown option 'bogus'.", a line
        // feed, then "usage: mirurin [".
        QVERIFY2(result.err.startsWith(reason + u"usage: "_qs + program + u" ["_qs), qPrintable(result.err));
    }

    void theDesktopProgramWithoutADisplayPointsToHeadless() {
#ifdef _WIN32
        QSKIP("a Windows session always has its desktop to open the window on");
#endif
        // The arguments are valid ones, so the program gets past its option check and ends because
        // of the display, with status 1 instead of 2.
        const Run result = run(u"mirurin"_qs, {u"--name"_qs, u"x"_qs}, NoDisplay);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err.count(u'\n'), 1); // one line, none of Qt's own
        QVERIFY2(result.err.contains(u"no display"_qs) && result.err.contains(u"--headless"_qs),
                 qPrintable(result.err));
        QCOMPARE(result.out, QString());
    }

    void theHeadlessProgramLinksNoDesktopLibrary() {
#ifdef _WIN32
        QSKIP("ldd reads ELF files; the Windows packages list each program's DLLs from its imports");
#endif
        QProcess ldd;
        // ldd resolves dependencies recursively, so a desktop library pulled in by another library
        // shows up here too.
        ldd.start(u"ldd"_qs, {executable(u"mirurin-headless"_qs)});
        QVERIFY(ldd.waitForFinished());
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        // These two must be present first. Empty or unexpected ldd output would otherwise pass the
        // loop below, which looks only for absent names.
        QVERIFY2(libraries.contains(u"libQt6Core.so"_qs) && libraries.contains(u"libQt6Network.so"_qs),
                 qPrintable(libraries));
        // The names have no ".so" so that they match as beginnings: "libav" also finds libavcodec,
        // and "libxcb" finds its extension libraries.
        for (const QString& library :
             {u"libQt6Gui"_qs, u"libQt6Widgets"_qs, u"libQt6Multimedia"_qs, u"libQt6DBus"_qs, u"libdbus"_qs,
              u"libGL"_qs, u"libxcb"_qs, u"libgst"_qs, u"libav"_qs})
            QVERIFY2(!libraries.contains(library), qPrintable(library + u" in\n"_qs + libraries));
    }

    // Without Multimedia, a beep to the host is its trace line and nothing else.
    void theHeadlessProgramsSoundIsItsTraceLine() {
        // Declared before the process, so it is destroyed after it: the directory is still there
        // for as long as the program runs.
        QTemporaryDir config;
        const quint16 port = unusedPort();
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_qs, config.path());
        host.setProcessEnvironment(environment);
        host.start(executable(u"mirurin-headless"_qs),
                   {u"--host"_qs, u"--trace"_qs, u"--port"_qs, QString::number(port), u"--name"_qs, u"h"_qs});
        QByteArray out, err;
        // Collects one channel into text until line appears. The text is kept between polls, so a
        // line arriving in two pieces is still found, and the channel is set on each poll because
        // readAll() reads just the current one.
        const auto waitFor = [&](QByteArray& text, QProcess::ProcessChannel channel, const QByteArray& line) {
            return waitUntil([&] {
                host.setReadChannel(channel);
                text += host.readAll();
                return text.contains(line);
            });
        };
        // The connection below is tried once, so the host must already have said that it is
        // waiting for clients.
        QVERIFY(waitFor(out, QProcess::StandardOutput, u"クライアントの接続を待っています。"_qs.toUtf8()));
        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port);
        QVERIFY(peer);
        // Joins as amy and waits for the "y" that ends the join sequence, so the beep to entry 0,
        // the host, comes from a participant that has joined.
        peer->send("jamy");
        QVERIFY(peer->waitFor("y"));
        peer->send("b0");
        // The line feeds on both sides demand a whole line of its own, not a part of a longer one.
        QVERIFY(waitFor(err, QProcess::StandardError, "\nsound ChatBeep.wav\n"));
        QVERIFY(waitFor(out, QProcess::StandardOutput, "send beep from amy\n"));
#ifdef _WIN32
        host.write("/quit\n"); // terminate() sends a console program nothing on Windows
#else
        // Sends SIGTERM. The exit code 0 below therefore also checks that the program ends in
        // order on that signal.
        host.terminate();
#endif
        QVERIFY(host.waitForFinished());
        QCOMPARE(host.exitCode(), 0);
        // Takes what was written after the last wait, so that a late second sound line is counted
        // as well.
        host.setReadChannel(QProcess::StandardError);
        err += host.readAll();
        QCOMPARE(err.count("sound"), 1);
        QVERIFY2(!err.contains("QMediaPlayer") && !err.contains("Multimedia"), err.constData());
    }

    // Under X11 the platform takes --name (its resource name) out of the arguments that QApplication
    // keeps: the chat reads its name from the arguments as they were given.
    void theWindowedProgramKeepsItsNameUnderX11() {
        if (QStandardPaths::findExecutable(u"Xvfb"_qs).isEmpty())
            QSKIP("no Xvfb (the test set-up installs xvfb)");
        QProcess x;
        // With -displayfd 1 Xvfb chooses a free display number itself and writes it to standard
        // output, so servers running at the same time do not collide.
        x.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-nolisten"_qs, u"tcp"_qs, u"-screen"_qs, u"0"_qs,
                             u"640x480x24"_qs});
        // Waits for a complete line, so the number is not read half written; "99" then becomes the
        // display ":99".
        QVERIFY(waitUntil([&] { return x.canReadLine(); }, 10000));
        const QString display = u":"_qs + QString::fromLatin1(x.readLine()).trimmed();
        QTemporaryDir config;
        const quint16 port = unusedPort();
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_qs, display);
        // Forces X11, since an inherited platform or a Wayland session would bypass the code that
        // takes --name out.
        environment.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
        environment.insert(u"XDG_CONFIG_HOME"_qs, config.path());
        window.setProcessEnvironment(environment);
        window.start(executable(u"mirurin"_qs), {u"--host"_qs, u"--port"_qs, QString::number(port), u"--name"_qs,
                                                 u"なまえ"_qs});
        std::unique_ptr<RawPeer> peer;
        // No output line is awaited here; connecting is simply retried until the window program
        // listens. The assignment inside the condition keeps the peer that succeeded.
        QVERIFY(waitUntil([&] { return bool(peer = RawPeer::connectTo(port)); }, 15000));
        peer->send("jamy");
        const QByteArrayList sequence = peer->takeThrough("y");
        // Both programs are ended before the checks, because a failing check leaves the method at
        // once. The window goes before the X server it is connected to.
        window.kill();
        window.waitForFinished();
        x.kill();
        x.waitForFinished();
        // Guards at(1). The sequence begins with the version, and the entry after it is the host's
        // own name, sent as CP932 bytes behind the letter "a".
        QVERIFY(sequence.size() > 2);
        QCOMPARE(sequence.at(1), "a" + cp932::fromUnicode(u"なまえ"_qs));
    }

    void theConverterCheckKnowsAMissingConverter_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("available");
        // This Qt has ICU: the chat's converter is there; a Qt without ICU would fail this row.
        // Qt for Windows has none, and the chat converts with Windows' own code page there.
#ifdef _WIN32
        QTest::newRow("the chat's own") << QByteArray(cp932::CodecName) << false;
#else
        QTest::newRow("the chat's own") << QByteArray(cp932::CodecName) << true;
#endif
        // Shows that the check can say no, which the row above cannot show where the converter is
        // present.
        QTest::newRow("one that no Qt has") << QByteArray("x-no-such-code-page") << false;
    }
    void theConverterCheckKnowsAMissingConverter() {
        QFETCH(QByteArray, name);
        QFETCH(bool, available);
        QCOMPARE(converterAvailable(name), available);
    }
};

// The test itself needs no display: the programs with windows run as child processes.
QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_test.moc"
