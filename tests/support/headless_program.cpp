/*
 * Runs the built program as a child process and turns its two output streams into lists of lines.
 * The readyRead signals lead to take(), which moves complete lines into out or err, and the wait
 * functions look in those lists or at the process state. startHost() builds on these: it starts a
 * host, waits for its ready line and tries another port if the first was taken.
 */
#include "headless_program.h"

#include "raw_peer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

#if defined(_WIN32) || !MIRURIN_DESKTOP
const QString ProgramName = QStringLiteral("/app/mirurin-headless");
#else
const QString ProgramName = QStringLiteral("/app/mirurin");
#endif

#ifdef _WIN32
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
#endif

} // namespace

HeadlessProgram::HeadlessProgram(const QStringList& arguments, const QString& configDir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // headless needs no window system
    process.setProcessEnvironment(environment);
    // Connected before the start, so that no output signal is missed.
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { take(QProcess::StandardOutput, out); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this] { take(QProcess::StandardError, err); });
    process.start(executable(), arguments);
}

QString HeadlessProgram::executable() {
    return qEnvironmentVariable("MIRURIN_BUILD_DIR") + ProgramName;
}

HeadlessProgram::~HeadlessProgram() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // kill() does not wait by itself; this lets the process be gone before its QProcess is
        // destroyed.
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
    // Compares whole lines, and a line that came before the call counts too.
    return waitUntil([&] { return out.contains(line); }, timeoutMs);
}

bool HeadlessProgram::waitForErr(const QString& line) {
    return waitUntil([&] { return err.contains(line); }, FactWaitMs);
}

int HeadlessProgram::waitForExit() {
    if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, FactWaitMs))
        return -1;
    // Lines that came with the end may still wait in the buffer; startHost() reads err right after
    // this.
    take(QProcess::StandardOutput, out);
    take(QProcess::StandardError, err);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void HeadlessProgram::take(QProcess::ProcessChannel channel, QStringList& lines) {
    // canReadLine() and readLine() work on the current channel, so it is chosen first.
    process.setReadChannel(channel);
    // An unfinished line stays in the buffer until its newline comes; chopped(1) then drops that
    // newline, so "abc" and a newline are kept as "abc".
    while (process.canReadLine())
        lines.append(QString::fromUtf8(process.readLine()).chopped(1));
}

std::unique_ptr<HeadlessProgram> HeadlessProgram::startHost(const QStringList& arguments,
                                                            const QString& configDir, quint16& port) {
    constexpr int Tries = 5;
    std::unique_ptr<HeadlessProgram> host;
    for (int i = 0; i < Tries; ++i) {
        port = unusedPort();
        host = std::make_unique<HeadlessProgram>(
            QStringList{u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(port)} + arguments,
            configDir);
        if (host->waitForOut(u"クライアントの接続を待っています。"_qs))
            return host;
        // waitForExit() comes first, as it completes err. Only exit code 1 together with this
        // message leads to another try; a host that hangs gives -1 and ends the loop.
        const bool portTaken =
            host->waitForExit() == 1 &&
            host->err.join(u'\n').contains(u"チャットのポートは他のプログラムが使っています"_qs);
        if (!portTaken)
            break;
    }
    qWarning("the host program did not start; its output:");
    for (const QString& line : std::as_const(host->out) + std::as_const(host->err))
        qWarning("  %s", qPrintable(line));
    return nullptr;
}
