#include "headless_program.h"

#include <QTest>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

#ifdef _WIN32
const QString ProgramName = QStringLiteral("/app/mirurin-headless");

// A console event reaches every process of a console: this one joins the program's console for
// the moment, and ignores the event itself.
void sendConsoleEvent(const QProcess& process, DWORD event) {
    ::FreeConsole();
    if (!::AttachConsole(DWORD(process.processId())))
        return;
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    ::GenerateConsoleCtrlEvent(event, 0);
    ::FreeConsole();
}
#else
const QString ProgramName = QStringLiteral("/app/mirurin");
#endif

} // namespace

HeadlessProgram::HeadlessProgram(const QStringList& arguments, const QString& configDir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // headless needs no window system
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { take(QProcess::StandardOutput, out); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this] { take(QProcess::StandardError, err); });
    process.start(qEnvironmentVariable("MIRURIN_BUILD_DIR") + ProgramName, arguments);
}

HeadlessProgram::~HeadlessProgram() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

#ifdef _WIN32
void HeadlessProgram::interrupt() {
    sendConsoleEvent(process, CTRL_C_EVENT);
}

void HeadlessProgram::terminate() {
    sendConsoleEvent(process, CTRL_BREAK_EVENT);
}
#else
void HeadlessProgram::interrupt() {
    ::kill(pid_t(process.processId()), SIGINT);
}

void HeadlessProgram::terminate() {
    process.terminate();
}
#endif

bool HeadlessProgram::waitForOut(const QString& line, int timeoutMs) {
    return QTest::qWaitFor([&] { return out.contains(line); }, timeoutMs);
}

bool HeadlessProgram::waitForErr(const QString& line) {
    return QTest::qWaitFor([&] { return err.contains(line); });
}

int HeadlessProgram::waitForExit() {
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }))
        return -1;
    take(QProcess::StandardOutput, out);
    take(QProcess::StandardError, err);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void HeadlessProgram::take(QProcess::ProcessChannel channel, QStringList& lines) {
    process.setReadChannel(channel);
    while (process.canReadLine())
        lines.append(QString::fromUtf8(process.readLine()).chopped(1));
}
