#include "wait_for.h"

#include <QDeadlineTimer>
#include <QTest>

bool waitForEntry(const QByteArrayList& list, qsizetype& seen, const QByteArray& wanted, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (seen < list.size())
            if (list.at(seen++) == wanted)
                return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
}
