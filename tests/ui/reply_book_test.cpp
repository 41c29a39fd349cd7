// The book of notifications that a click may still answer with a reply: one entry per key, the
// newest, and a bounded number in all however many senders come and go.
#include "ui/reply_book.h"

#include <QTest>

class ReplyBookTest : public QObject {
    Q_OBJECT
private slots:
    void aNewerNotificationOfTheSameKeyTakesThePlaceOfTheOlder() {
        ReplyBook book;
        const quint64 first = book.add(u"m 7"_qs, {7, "taro", 10});
        const quint64 other = book.add(u"m 8"_qs, {8, "hana", 20});
        const quint64 second = book.add(u"m 7"_qs, {7, "taro", 30});
        QVERIFY(!book.find(first));
        QVERIFY(book.find(other));
        QVERIFY(book.find(second));
        QCOMPARE(book.find(second)->firstLogLine, 30);
        QCOMPARE(book.size(), 2);
    }

    // A storm of private messages from senders who come and go, each a key of its own.
    void aStormOfSendersKeepsOnlyTheNewest() {
        ReplyBook book;
        std::vector<quint64> subjects;
        for (int i = 0; i < 10 * ReplyBook::MaxReplies; ++i)
            subjects.push_back(book.add(QStringLiteral("m %1").arg(i), {EntryId(i), "x", i}));
        QCOMPARE(book.size(), ReplyBook::MaxReplies);
        QVERIFY(!book.find(subjects.front()));
        QVERIFY(!book.find(subjects.at(subjects.size() - ReplyBook::MaxReplies - 1)));
        QVERIFY(book.find(subjects.at(subjects.size() - ReplyBook::MaxReplies)));
        QCOMPARE(book.find(subjects.back())->sender, EntryId(subjects.size() - 1));
        // Its key is forgotten with it: a later notification of that key replaces nothing else.
        book.add(u"m 0"_qs, {0, "x", 0});
        QCOMPARE(book.size(), ReplyBook::MaxReplies);
        QVERIFY(book.find(subjects.back()));
    }
};

QTEST_GUILESS_MAIN(ReplyBookTest)
#include "reply_book_test.moc"
