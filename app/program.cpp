#include "program.h"

#include "console_output.h"
#include "headless_runner.h"
#include "platform/cp932.h"
#include "platform/descriptor_limit.h"

#include <QCoreApplication>
#include <QStringEncoder>

#include <csignal>

namespace {

constexpr int UsageStatus = 2;

// Without its converter every text of the wire would be "?": the chat cannot speak at all.
bool checkConverter(Program program) {
    if (cp932::available())
        return true;
    printLine(stderr,
              QStringLiteral(
                  "%1: Qt has no text converter for %2 (built without ICU?); the chat cannot run without it")
                  .arg(programName(program), QLatin1String(cp932::CodecName))
                  .toUtf8());
    return false;
}

} // namespace

bool converterAvailable(QByteArrayView codecName) {
    return QStringEncoder(codecName.toByteArray().constData()).isValid();
}

int runProgram(QCoreApplication& app, const QStringList& arguments, Program program,
               const WindowedRun& runWindowed) {
    // A reader of standard output or error that has gone is no reason to end: writes then fail
    // with EPIPE, which the console output handles (Windows has no such signal).
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifndef _WIN32
    descriptor_limit::raiseToHard();
#endif
    const CommandLine parsed = parseCommandLine(arguments, program);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        printLine(stderr,
                  (programName(program) + QStringLiteral(": ") + error->reason + u'\n' + usageText(program))
                      .toUtf8()
                      .chopped(1));
        return UsageStatus;
    }
    if (const auto* shown = std::get_if<ShownText>(&parsed)) {
        printLine(stdout, shown->text.toUtf8().chopped(1));
        return 0;
    }
    if (!checkConverter(program))
        return 1;
    const Options& options = std::get<Options>(parsed);
    if (!options.headless && runWindowed)
        return runWindowed(options);
    return runHeadless(app, options);
}
