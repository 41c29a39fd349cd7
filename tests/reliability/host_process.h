// The headless host as a program of its own, seen from outside as a participant's machine would
// not see it: its roster rebuilt from its trace, its resident memory, its process for signals
// and limits. Its log is the program's standard output.
#pragma once

#include "tests/support/headless_program.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class HostProcess {
public:
    // Starts `mirurin --headless --host --trace` as name on a port that was free a moment ago
    // and waits until it waits for participants; started() tells whether it got there.
    explicit HostProcess(const QString& name);

    bool started() const { return started_; }
    quint16 port() const { return port_; }
    qint64 pid() const { return program->process.processId(); }
    const QStringList& log() const { return program->out; }
    // Types a line on the program's standard input: a chat line or a command such as /kick 3.
    void type(const QString& line) { program->type(line); }

    // The roster view's items as the trace has shown them so far.
    const QStringList& roster();
    // Standard error lines that are no trace lines: the application's error reports.
    QStringList reports() const;
    // VmRSS of the program, in KiB; -1 when it cannot be read.
    qint64 residentKiB() const;

    std::unique_ptr<HeadlessProgram> program;

private:
    QTemporaryDir config;
    quint16 port_ = 0;
    bool started_ = false;
    QStringList roster_;
    qsizetype traced_ = 0;
};
