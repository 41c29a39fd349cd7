// How often a host answers: per address, in all, and with a table of addresses that stays bounded.
#include "platform/answer_limiter.h"

#include <QTest>

namespace {

constexpr quint32 Alice = 0xC6120001;
constexpr quint32 Bob = 0xC6120002;

// How many of count answers to one address at one moment the limiter lets through.
int allowed(AnswerLimiter& limiter, quint32 address, qint64 now, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += limiter.allow(address, now) ? 1 : 0;
    return n;
}

} // namespace

class AnswerLimiterTest : public QObject {
    Q_OBJECT

private slots:
    void oneAddressWithinAndAfterItsWindow_data() {
        QTest::addColumn<qint64>("later");
        QTest::addColumn<int>("allowedLater");
        QTest::newRow("same moment") << qint64(0) << 0;
        QTest::newRow("just before the window ends") << AnswerLimiter::WindowMs - 1 << 0;
        QTest::newRow("when the window ends") << AnswerLimiter::WindowMs << AnswerLimiter::PerAddress;
        QTest::newRow("much later") << qint64(60'000) << AnswerLimiter::PerAddress;
    }
    void oneAddressWithinAndAfterItsWindow() {
        QFETCH(qint64, later);
        QFETCH(int, allowedLater);
        AnswerLimiter limiter;
        const qint64 start = 5'000;
        QCOMPARE(allowed(limiter, Alice, start, 20), AnswerLimiter::PerAddress);
        QCOMPARE(allowed(limiter, Alice, start + later, 20), allowedLater);
    }

    void anotherAddressHasItsOwnCount() {
        AnswerLimiter limiter;
        QCOMPARE(allowed(limiter, Alice, 0, 20), AnswerLimiter::PerAddress);
        QCOMPARE(allowed(limiter, Bob, 0, 20), AnswerLimiter::PerAddress);
    }

    void allAddressesTogetherAreCapped() {
        AnswerLimiter limiter;
        int n = 0;
        for (quint32 a = 1; a <= 1000; ++a)
            n += allowed(limiter, a, 0, 1);
        QCOMPARE(n, AnswerLimiter::InAll);
        // A refused answer costs the address nothing: once the total has room, it is answered.
        QVERIFY(limiter.allow(1000, AnswerLimiter::WindowMs));
    }

    // Forged senders fill the table; a new address finds a place only where a window has ended.
    void aFloodOfSendersFillsTheTableOnlyUntilTheirWindowsEnd() {
        AnswerLimiter limiter;
        limiter.allow(1, 0);
        for (quint32 a = 2; a <= quint32(AnswerLimiter::MaxAddresses); ++a)
            limiter.allow(a, 900);
        QVERIFY(limiter.allow(Alice, 1000)); // the place of sender 1, whose window has ended
        QVERIFY(!limiter.allow(Bob, 1000));  // the others are still counted, and the total has room
        QVERIFY(limiter.allow(Bob, 1900));
    }
};

QTEST_GUILESS_MAIN(AnswerLimiterTest)
#include "answer_limiter_test.moc"
