#include "descriptor_limit.h"

#include <algorithm>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace descriptor_limit {

// Windows' sockets are handles, with no per-process descriptor limit to raise.
void raiseToHard() {
#ifndef _WIN32
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit); // a limit that stays is no reason not to run
#endif
}

void growTable([[maybe_unused]] int open, [[maybe_unused]] int count) {
#ifndef _WIN32 // Windows' sockets are handles, in no table of the process
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2)
        return;
    const int highest = int(std::min<rlim_t>(rlim_t(count), limit.rlim_cur) - 1);
    if (const int copy = ::fcntl(open, F_DUPFD_CLOEXEC, highest); copy >= 0)
        ::close(copy);
#endif
}

} // namespace descriptor_limit
