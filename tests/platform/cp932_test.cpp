// Code page 932 conversion: Microsoft's mapping, "?" for what has no form, cuts that never split.
#include "platform/cp932.h"

#include <QTest>

class Cp932Test : public QObject {
    Q_OBJECT
private slots:
    void theSystemConverts() { QVERIFY(cp932::available()); } // ICU's windows-31j, or Windows' own

    void encode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("user") << QByteArray("user");
        QTest::newRow("hiragana") << QStringLiteral("あ") << QByteArray("\x82\xa0");
        QTest::newRow("wave dash is Microsoft's") << QStringLiteral("～") << QByteArray("\x81\x60");
        QTest::newRow("circled digit") << QStringLiteral("①") << QByteArray("\x87\x40");
        QTest::newRow("no form becomes ?") << QStringLiteral("aéb") << QByteArray("a?b");
        QTest::newRow("astral character is one ?") << QString::fromUtf8("x\xf0\x9f\x98\x80y") << QByteArray("x?y");
        QTest::newRow("mixed") << QStringLiteral("漢é字") << QByteArray("\x8a\xbf?\x8e\x9a");
        // A NUL would end the message on the wire: "hi", NUL, "d1" must not become a refusal.
        QTest::newRow("NUL is dropped") << u"hi\0d1"_qs << QByteArray("hid1");
        QTest::newRow("NUL beside a character without a form") << u"\0é\0あ"_qs << QByteArray("?\x82\xa0");
    }
    void encode() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(cp932::fromUnicode(text), bytes);
        if (!bytes.contains('?') && !text.contains(QChar::Null)) // both lose what they stand for
            QCOMPARE(cp932::toUnicode(bytes), text);
    }

    void truncation_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("short stays") << QByteArray("abc") << 5 << QByteArray("abc");
        QTest::newRow("single bytes cut at the limit") << QByteArray("abcdef") << 4 << QByteArray("abcd");
        QTest::newRow("double-byte across the limit goes") << QByteArray("ab\x82\xa0") << 3 << QByteArray("ab");
        QTest::newRow("double-byte inside stays") << QByteArray("a\x82\xa0z") << 3 << QByteArray("a\x82\xa0");
        // A trail byte that looks like a lead byte must not shift the count.
        QTest::newRow("trail byte in lead range") << QByteArray("\x88\x9f\x88\x9fx") << 3 << QByteArray("\x88\x9f");
    }
    void truncation() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, limit);
        QFETCH(QByteArray, expected);
        QCOMPARE(cp932::truncated(bytes, limit), expected);
    }
};

QTEST_GUILESS_MAIN(Cp932Test)
#include "cp932_test.moc"
