// What both implementations of the event source share: the failures a test injects.
#include "socket_events.h"

namespace socket_events {
namespace {

int injectedCode = 0;
int injectedCount = 0;

} // namespace

void failRegistrations(int code, int count) {
    injectedCode = code;
    injectedCount = count;
}

int detail::takeInjectedFailure() {
    if (injectedCount <= 0)
        return 0;
    --injectedCount;
    return injectedCode;
}

} // namespace socket_events
