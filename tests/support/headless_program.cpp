#include "headless_program.h"

#include <QTest>

HeadlessProgram::HeadlessProgram(const QStringList& arguments, const QString& configDir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM")); // headless needs no window system
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this] { take(QProcess::StandardOutput, out); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this] { take(QProcess::StandardError, err); });
    process.start(qEnvironmentVariable("MIRURIN_BUILD_DIR") + QStringLiteral("/app/mirurin"), arguments);
}

HeadlessProgram::~HeadlessProgram() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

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
