/*
 * Fails a test after which the collected error reports are not empty.
 */
#include "quiet_host_test.h"

#include <QTest>

void QuietHostTest::cleanup() {
    QCOMPARE(reports.texts, QStringList{});
}
