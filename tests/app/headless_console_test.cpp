// The headless host's standard output as a real pipe that its reader closes early or never reads,
// while two participants, real processes too, chat through the host: the host goes on serving
// them, never dies of SIGPIPE, and says how many lines a slow reader missed.
#include "tests/support/headless_program.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reading end of a named pipe that the host's standard output is sent into.
class Pipe {
public:
    Pipe() {
        ::mkfifo(qPrintable(path()), 0600);
        // Opened first, without waiting, so that the host's side opens at once; never inherited,
        // so that only the test holds the reading end.
        fd = ::open(qPrintable(path()), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Pipe() { closeReader(); }

    QString path() const { return dir.filePath(u"stdout"_qs); }
    bool isOpen() const { return fd >= 0; }
    void closeReader() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Reads what has come, while the event loop runs, until text is among it.
    bool readUntil(const QByteArray& text) {
        return waitUntil(
            [&] {
                char buffer[65536];
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                    received.append(buffer, n);
                return received.contains(text);
            },
            10000);
    }
    QByteArray received;

private:
    QTemporaryDir dir;
    int fd = -1;
};

// A mirurin-headless host on port with its standard output into the pipe.
std::unique_ptr<QProcess> startHost(quint16 port, const Pipe& pipe, const QString& config) {
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CONFIG_HOME"_qs, config);
    host->setProcessEnvironment(environment);
    host->setStandardOutputFile(pipe.path());
    host->start(qEnvironmentVariable("MIRURIN_BUILD_DIR") + u"/app/mirurin-headless"_qs,
                {u"--host"_qs, u"--port"_qs, QString::number(port), u"--name"_qs, u"ホスト"_qs});
    return host;
}

std::unique_ptr<HeadlessProgram> join(quint16 port, const QString& name, const QString& config) {
    auto participant = std::make_unique<HeadlessProgram>(
        QStringList{u"--headless"_qs, u"--connect"_qs, u"127.0.0.1"_qs, u"--port"_qs, QString::number(port),
                    u"--name"_qs, name},
        config);
    return participant->waitForOut(u"接続完了"_qs) ? std::move(participant) : nullptr;
}

// Enough lines of log, each long, to fill the pipe and the host's own console queue several times.
constexpr int ChatLines = 1500;
QString longLine(const QString& who, int i) {
    return who + u' ' + QString::number(i) + u' ' + QString(180, u'x');
}

// A line typed by from after the burst reaches to: the host went on relaying. A participant
// whose reader (this test, on a busy machine) fell behind drops lines of its own output, a line
// of the host's among them perhaps; so a new line is typed every few seconds until one is seen.
bool aLineGetsThrough(HeadlessProgram& from, HeadlessProgram& to, const QString& name) {
    constexpr int RetypeMs = 3000;
    constexpr int Tries = 40; // two minutes: three thousand lines through three processes first
    const QString shown = u"[%1] : %1, after the burst"_qs.arg(name);
    for (int i = 0; i < Tries; ++i) {
        from.type(u"%1, after the burst %2"_qs.arg(name).arg(i));
        if (waitUntil(
                [&] {
                    return std::any_of(to.out.cbegin(), to.out.cend(),
                                       [&](const QString& line) { return line.startsWith(shown); });
                },
                RetypeMs))
            return true;
    }
    return false;
}

// amy and bob each send ChatLines long lines at once through the host: true when a line of each
// typed afterwards reached the other, i.e. the host went on relaying all the time.
bool chatThrough(HeadlessProgram& amy, HeadlessProgram& bob) {
    QString amyLines, bobLines;
    for (int i = 0; i < ChatLines; ++i) {
        amyLines += longLine(u"amy"_qs, i) + u'\n';
        bobLines += longLine(u"bob"_qs, i) + u'\n';
    }
    amy.process.write(amyLines.toUtf8());
    bob.process.write(bobLines.toUtf8());
    return aLineGetsThrough(amy, bob, u"amy"_qs) && aLineGetsThrough(bob, amy, u"bob"_qs);
}

int endWithSigterm(QProcess& host) {
    host.terminate();
    if (!host.waitForFinished(10000))
        return -1;
    return host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
}

const QByteArray Waiting = u"クライアントの接続を待っています。"_qs.toUtf8();

} // namespace

class HeadlessConsoleTest : public QObject {
    Q_OBJECT
    QTemporaryDir config;

private slots:
    // `| head`, or a terminal that has been closed: the reader goes, the host stays.
    void aReaderThatHasGoneEndsTheOutputNotTheHost() {
        Pipe pipe;
        QVERIFY(pipe.isOpen());
        const quint16 port = unusedPort();
        const auto host = startHost(port, pipe, config.path());
        QVERIFY(pipe.readUntil(Waiting));
        pipe.closeReader();

        const auto amy = join(port, u"amy"_qs, config.path());
        const auto bob = join(port, u"bob"_qs, config.path());
        QVERIFY(amy && bob);
        QVERIFY(chatThrough(*amy, *bob));
        QCOMPARE(host->state(), QProcess::Running);
        QCOMPARE(endWithSigterm(*host), 0); // neither SIGPIPE (141) nor a crash
        QCOMPARE(host->readAllStandardError(), QByteArray());
    }

    // A reader that stops reading: the host drops lines instead of waiting for it, and once the
    // reader has caught up, says how many it dropped.
    void aReaderThatDoesNotReadNeverStallsTheHost() {
        Pipe pipe;
        QVERIFY(pipe.isOpen());
        const quint16 port = unusedPort();
        const auto host = startHost(port, pipe, config.path());
        QVERIFY(pipe.readUntil(Waiting));

        const auto amy = join(port, u"amy"_qs, config.path());
        const auto bob = join(port, u"bob"_qs, config.path());
        QVERIFY(amy && bob);
        QVERIFY(chatThrough(*amy, *bob)); // nobody reads the host's output meanwhile

        QVERIFY(pipe.readUntil(" 行を省略しました\n"));
        amy->type(u"after"_qs);
        QVERIFY(pipe.readUntil("[amy] : after\n"));
        const QList<QByteArray> lines = pipe.received.split('\n');
        const auto omitted = std::find_if(lines.begin(), lines.end(), [](const QByteArray& line) {
            return line.startsWith(u"… "_qs.toUtf8()) && line.endsWith(u" 行を省略しました"_qs.toUtf8());
        });
        QVERIFY(omitted != lines.end());
        const int dropped = omitted->mid(u"… "_qs.toUtf8().size()).split(' ').value(0).toInt();
        QVERIFY2(dropped > 0, omitted->constData());
        // Whole lines only: a chat line is there with all its text or not at all.
        const QByteArray tail = QByteArray(180, 'x');
        for (const QByteArray& line : lines)
            if (line.startsWith("[amy] : amy ") || line.startsWith("[bob] : bob "))
                QVERIFY2(line.endsWith(' ' + tail), line.left(40).constData());
        QCOMPARE(endWithSigterm(*host), 0);
    }
};

QTEST_GUILESS_MAIN(HeadlessConsoleTest)
#include "headless_console_test.moc"
