#include "quiet_host_test.h"

#include <QTest>

void QuietHostTest::initTestCase() {
    config = std::make_unique<TempConfig>();
}

void QuietHostTest::cleanup() {
    QCOMPARE(reports.texts, QStringList{});
}
