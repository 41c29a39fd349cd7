// The built program run headless from outside, with a settings folder of the test's choosing and
// its standard output and error kept line by line.
#pragma once

#include "wait_for.h"

#include <QProcess>
#include <QStringList>
#include <memory>

class HeadlessProgram {
public:
    // Starts executable() with the arguments and XDG_CONFIG_HOME at configDir.
    HeadlessProgram(const QStringList& arguments, const QString& configDir);
    // $MIRURIN_BUILD_DIR/app/mirurin, whose --headless is the headless program. On Windows it is
    // app/mirurin-headless, which takes the same command line: the window program has no console,
    // and the console's events are what end a program there; and so it is in a build without
    // the desktop program.
    static QString executable();
    // The headless host, `--headless --host --port P` and the arguments, on a port that was free
    // a moment ago, once it waits for participants. A port that another program of the machine
    // took meanwhile makes the host end saying so: then again on another. Null when it did not
    // start; the test's output then shows what the host printed.
    static std::unique_ptr<HeadlessProgram> startHost(const QStringList& arguments, const QString& configDir,
                                                      quint16& port);
    ~HeadlessProgram(); // kills the program if it still runs

    bool waitForOut(const QString& line, int timeoutMs = FactWaitMs);
    bool waitForErr(const QString& line);
    // The exit code once the program has ended; -1 when it did not end or crashed.
    int waitForExit();
    void type(const QString& line) { process.write((line + u'\n').toUtf8()); }
    // What a user's Ctrl+C does: SIGINT, or the console's Ctrl+C event on Windows.
    void interrupt();
    // What ends a program from outside: SIGTERM, or the console's Ctrl+Break event on Windows.
    void terminate();

    QStringList out, err;
    QProcess process;

private:
    void take(QProcess::ProcessChannel channel, QStringList& lines);
};
