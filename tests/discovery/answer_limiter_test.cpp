// How often a host answers: per searcher (address and port), the repeats in all, and with a table
// of searchers that stays bounded.
#include "platform/answer_limiter.h"

#include <QTest>

namespace {

constexpr quint32 Alice = 0xC6120001;
constexpr quint32 Bob = 0xC6120002;
constexpr quint16 AlicePort = 40001;

// How many of count answers to one searcher at one moment the limiter lets through.
int allowed(AnswerLimiter& limiter, quint32 address, quint16 port, qint64 now, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += limiter.allow(address, port, now) ? 1 : 0;
    return n;
}

} // namespace

class AnswerLimiterTest : public QObject {
    Q_OBJECT

private slots:
    void oneSearcherWithinAndAfterItsWindow_data() {
        QTest::addColumn<qint64>("later");
        QTest::addColumn<int>("allowedLater");
        QTest::newRow("same moment") << qint64(0) << 0;
        QTest::newRow("just before the window ends") << AnswerLimiter::WindowMs - 1 << 0;
        QTest::newRow("when the window ends") << AnswerLimiter::WindowMs << AnswerLimiter::PerSearcher;
        QTest::newRow("much later") << qint64(60'000) << AnswerLimiter::PerSearcher;
    }
    void oneSearcherWithinAndAfterItsWindow() {
        QFETCH(qint64, later);
        QFETCH(int, allowedLater);
        AnswerLimiter limiter;
        const qint64 start = 5'000;
        QCOMPARE(allowed(limiter, Alice, AlicePort, start, 20), AnswerLimiter::PerSearcher);
        QCOMPARE(allowed(limiter, Alice, AlicePort, start + later, 20), allowedLater);
    }

    // Queries forged from Alice's address on other ports spend counts of their own: Alice's own
    // socket is still answered.
    void forgedQueriesFromASearchersAddressLeaveItsOwnCount() {
        AnswerLimiter limiter;
        for (quint16 port = 1; port <= 50; ++port)
            allowed(limiter, Alice, port, 0, 20);
        QCOMPARE(allowed(limiter, Alice, AlicePort, 0, 20), AnswerLimiter::PerSearcher);
    }

    // The repeats of all searchers together are capped; a first answer never is.
    void repeatsAreCappedButEverySearcherGetsItsFirstAnswer() {
        AnswerLimiter limiter;
        int first = 0, repeats = 0;
        for (quint32 a = 1; a <= 1000; ++a) {
            first += allowed(limiter, a, 7, 0, 1);
            repeats += allowed(limiter, a, 7, 0, 3);
        }
        QCOMPARE(first, 1000);
        QCOMPARE(repeats, AnswerLimiter::RepeatsInAll);
        QCOMPARE(allowed(limiter, Alice, AlicePort, 0, 1), 1);
        // A refused repeat costs the searcher nothing: once the total has room, it is answered.
        QVERIFY(limiter.allow(1000, 7, AnswerLimiter::WindowMs));
    }

    // Forged senders fill the table; a new searcher finds a place only where a window has ended.
    void aFloodOfSendersFillsTheTableOnlyUntilTheirWindowsEnd() {
        AnswerLimiter limiter;
        limiter.allow(1, 7, 0);
        for (quint32 a = 2; a <= quint32(AnswerLimiter::MaxSearchers); ++a)
            limiter.allow(a, 7, 900);
        QVERIFY(limiter.allow(Alice, AlicePort, 1000)); // the place of sender 1, whose window ended
        QVERIFY(!limiter.allow(Bob, AlicePort, 1000));  // the others are still counted
        QVERIFY(limiter.allow(Bob, AlicePort, 1900));
    }
};

QTEST_GUILESS_MAIN(AnswerLimiterTest)
#include "answer_limiter_test.moc"
