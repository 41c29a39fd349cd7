// The discovery datagrams: what a query and an answer hold, and every malformed form that is
// dropped.
#include "platform/cp932.h"
#include "platform/discovery.h"

#include <QTest>

namespace {

constexpr quint32 Token = 0xA1B2C3D4;

QByteArray query() { return discovery::encodeQuery(Token); }

discovery::Announcement alice() { return {6969, 3, 0xC6120001, "alice"}; }

QByteArray answer() { return discovery::encodeAnswer(Token, alice()); }

QByteArray replaced(QByteArray bytes, qsizetype at, QByteArray with) { return bytes.replace(at, with.size(), with); }

} // namespace

class DiscoveryProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void aQueryCarriesItsTokenAndIsAsLargeAsTheLargestAnswer() {
        QCOMPARE(query().size(), discovery::QuerySize);
        QCOMPARE(query().left(10), QByteArray("MIRU\x01Q\xA1\xB2\xC3\xD4", 10));
        QCOMPARE(discovery::parseQuery(query()), std::optional<quint32>(Token));
        const QByteArray largest = discovery::encodeAnswer(Token, {1, 1, 1, QByteArray(400, 'n')});
        QCOMPARE(largest.size(), discovery::MaxAnswerSize);
        QVERIFY(largest.size() <= query().size());
    }

    void malformedQueries_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte short") << query().chopped(1);
        QTest::newRow("one byte long") << query() + '\0';
        QTest::newRow("header only") << query().left(discovery::HeaderSize);
        QTest::newRow("other magic") << replaced(query(), 0, "MIRO");
        QTest::newRow("version 2") << replaced(query(), 4, "\x02");
        QTest::newRow("version 0") << replaced(query(), 4, QByteArray(1, '\0'));
        QTest::newRow("an answer's kind") << replaced(query(), 5, "A");
        QTest::newRow("a byte in the padding") << replaced(query(), discovery::QuerySize - 1, "x");
        QTest::newRow("an answer") << answer();
    }
    void malformedQueries() {
        QFETCH(QByteArray, datagram);
        QCOMPARE(discovery::parseQuery(datagram), std::nullopt);
    }

    void anAnswerSaysWhereAndWhoTheHostIs() {
        QCOMPARE(answer(), QByteArray("MIRU\x01" "A\xA1\xB2\xC3\xD4" "\x1B\x39" "\x00\x03" "\xC6\x12\x00\x01" "\x05"
                                      "alice",
                                      24));
        const std::optional<discovery::Answer> parsed = discovery::parseAnswer(answer());
        QVERIFY(parsed);
        QCOMPARE(parsed->token, Token);
        QCOMPARE(parsed->host.tcpPort, quint16(6969));
        QCOMPARE(parsed->host.participants, quint16(3));
        QCOMPARE(parsed->host.address, 0xC6120001u);
        QCOMPARE(parsed->host.name, QByteArray("alice"));
    }

    // As a roster entry cuts it: at 255 bytes, never inside a double-byte character.
    void aLongNameIsCutBeforeADoubleByteCharacter() {
        const QByteArray name = "x" + cp932::fromUnicode(QString(200, QChar(u'あ')));
        const std::optional<discovery::Answer> parsed =
            discovery::parseAnswer(discovery::encodeAnswer(Token, {1, 1, 1, name}));
        QVERIFY(parsed);
        QCOMPARE(parsed->host.name, name.left(255));
        const QByteArray even = cp932::fromUnicode(QString(200, QChar(u'あ')));
        QCOMPARE(discovery::parseAnswer(discovery::encodeAnswer(Token, {1, 1, 1, even}))->host.name, even.left(254));
    }

    void malformedAnswers_data() {
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("name cut short") << answer().chopped(1);
        QTest::newRow("a byte after the name") << answer() + 'x';
        QTest::newRow("without its name length") << answer().left(discovery::AnswerFixedSize - 1);
        QTest::newRow("other magic") << replaced(answer(), 0, "MIRO");
        QTest::newRow("version 2") << replaced(answer(), 4, "\x02");
        QTest::newRow("a query") << query();
        QTest::newRow("TCP port 0") << replaced(answer(), 10, QByteArray(2, '\0'));
        QTest::newRow("a NUL in the name") << replaced(answer(), discovery::AnswerFixedSize + 2, QByteArray(1, '\0'));
    }
    void malformedAnswers() {
        QFETCH(QByteArray, datagram);
        QVERIFY(!discovery::parseAnswer(datagram));
    }

    void theTargetsEndWithTheLimitedBroadcastAndNeverIncludeLoopback() {
        // Only looks at the list: nothing is sent.
        const QList<QHostAddress> targets = discovery::broadcastTargets();
        QVERIFY(!targets.isEmpty());
        QCOMPARE(targets.last(), QHostAddress(QHostAddress::Broadcast));
        for (const QHostAddress& target : targets)
            QVERIFY2(!target.isLoopback(), qPrintable(target.toString()));
    }
};

QTEST_GUILESS_MAIN(DiscoveryProtocolTest)
#include "protocol_test.moc"
