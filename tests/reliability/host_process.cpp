/*
 * Runs the host as a child program and derives what tests check from its standard error and from
 * /proc. The same error lines feed two readers: one replays the roster trace into a kept list, the
 * other picks out what is no trace.
 */
#include "host_process.h"

#include <QFile>

namespace {

bool isTraceLine(const QString& line) {
    // The trailing blank makes the whole first word match, so "titles" is not taken for "title".
    static const QStringList kinds = {u"caption "_qs, u"title "_qs,     u"button "_qs,
                                      u"roster "_qs,  u"clipboard "_qs, u"sound "_qs,
                                      u"menu "_qs,    u"popup "_qs,     u"autopopup "_qs};
    for (const QString& kind : kinds)
        if (line.startsWith(kind))
            return true;
    return false;
}

} // namespace

HostProcess::HostProcess(const QString& name) {
    program = HeadlessProgram::startHost({u"--trace"_qs, u"--name"_qs, name}, config.path(), port_);
    // When this is false, program is null and the methods that read through it must not be called.
    started_ = program != nullptr;
}

const QStringList& HostProcess::roster() {
    // Resumes at traced_, since replaying an add would duplicate its entry.
    for (; traced_ < program->err.size(); ++traced_) {
        const QString& line = program->err.at(traced_);
        if (line.startsWith(u"roster add "_qs)) {
            roster_.append(line.mid(11));
        } else if (line.startsWith(u"roster set "_qs)) {
            // For "roster set 12 Bob" blank is 13, giving index 12 and text "Bob".
            const qsizetype blank = line.indexOf(u' ', 11);
            const qsizetype index = line.mid(11, blank - 11).toLongLong();
            if (index >= 0 && index < roster_.size())
                roster_[index] = line.mid(blank + 1);
        } else if (line.startsWith(u"roster delete "_qs)) {
            const qsizetype index = line.mid(14).toLongLong();
            if (index >= 0 && index < roster_.size())
                roster_.removeAt(index);
        } else if (line == u"roster clear"_qs) {
            roster_.clear();
        }
    }
    return roster_;
}

QStringList HostProcess::reports() const {
    QStringList lines;
    for (const QString& line : program->err)
        if (!isTraceLine(line))
            lines.append(line);
    return lines;
}

qint64 HostProcess::residentKiB() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole because /proc files report size 0; "VmRSS:  5120 kB" yields 5120.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
