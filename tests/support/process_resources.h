// What this test process holds: its resident memory, and room for more descriptors.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef _WIN32
#define PSAPI_VERSION 2 // GetProcessMemoryInfo from kernel32, without psapi.dll
#include <windows.h>

#include <psapi.h> // after windows.h, which it needs

// The resident memory of this process in KiB: its working set (-1 when the system cannot say).
inline qint64 residentKiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return qint64(counters.WorkingSetSize / 1024);
}
#else
#include <sys/resource.h>

// The resident memory of this process in KiB (-1 when /proc cannot say).
inline qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Raises the soft limit of descriptors to the hard one; whether count more fit.
inline bool descriptorsFor(int count) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= rlim_t(count + 256);
}
#endif
