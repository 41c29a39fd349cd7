// What both implementations of the event source share: the hook before each event and the
// failures a test injects.
#include "socket_events.h"

namespace socket_events {
namespace {

int injectedCode = 0;
int injectedCount = 0;
void (*beforeEachEvent)() = nullptr;

} // namespace

void setBeforeEachEvent(void (*hook)()) {
    beforeEachEvent = hook;
}

void detail::beforeEvent() {
    if (beforeEachEvent)
        beforeEachEvent();
}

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
