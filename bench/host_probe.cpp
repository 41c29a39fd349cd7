/*
 * Reads another process's peak memory and CPU time from the text files Linux keeps under /proc.
 */
#include "host_probe.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

long peakResidentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks; the fields after it do not.
    const std::size_t close = text.rfind(')');
    // An unreadable file gives an empty text, which ends here too.
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // The text now starts at the state, field 3 of the stat line, hence the first index.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        else if (i == 15)
            stime = std::stol(field);
    }
    // Both are in clock ticks: 250 ticks at 100 per second are 2.5 s.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}
