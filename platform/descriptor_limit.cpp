#include "descriptor_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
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

} // namespace descriptor_limit
