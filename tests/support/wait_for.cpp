#include "wait_for.h"

#include <QDeadlineTimer>
#include <QTest>

namespace {

// How long the event loop runs between two looks at the fact: short, since a fact is mostly one
// pass of the loop away, and a look costs little.
constexpr int LookEveryMs = 5;

} // namespace

bool waitUntil(const std::function<bool()>& fact, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!fact()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(LookEveryMs);
    }
    return true;
}

bool waitForEntry(const QByteArrayList& list, qsizetype& seen, const QByteArray& wanted, int timeoutMs) {
    return waitUntil(
        [&] {
            while (seen < list.size())
                if (list.at(seen++) == wanted)
                    return true;
            return false;
        },
        timeoutMs);
}
