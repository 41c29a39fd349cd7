#include "descriptor_limit.h"

#include <sys/resource.h>

namespace descriptor_limit {

void raiseToHard() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit); // a limit that stays is no reason not to run
}

} // namespace descriptor_limit
