// The offer line and the request line as docs/file-transfer.md writes them: what is taken, and
// every near miss that is not; sizes for people; safe names.
#include "files/fetch_protocol.h"
#include "files/file_offer.h"
#include "files/safe_file_name.h"
#include "platform/cp932.h"

#include <QTest>

namespace {

// Holds the text formats of file transfer to exact examples, with no socket and no disk file
// involved. A valid offer line is built from one hash and one token, then parsed, written back and
// spoilt one detail at a time, so that a rejection can be traced to that detail. The same token
// goes into the request lines. The remaining tests are tables of input and expected text for
// sizes, sanitised names and numbered names. The order of the three constants matters: the last is
// put together from the first two when the program starts.
const QByteArray Hash = "b94d27b9934d3e08a52e52d7da7dabfac484efe37a5380ee9088f7ace2efcde9";
const QByteArray Token = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const QByteArray Good = "mirurin-file 1 40123 11 " + Hash + ' ' + Token + " 127.0.0.1 memo.txt";

} // namespace

// Qt Test runs each slot whose name ends in _data before its namesake, which then runs once per
// row and reads the columns through QFETCH by name and type.
class OfferGrammarTest : public QObject {
    Q_OBJECT

private slots:
    // Parses the line into its fields and writes them back to the identical bytes, so parser and
    // writer can't drift apart unnoticed. QVERIFY leaves the test when there is no offer, before
    // anything is dereferenced.
    void parsesTheDocumentsExample() {
        const auto offer = file_offer::parseOfferLine(Good);
        QVERIFY(offer);
        QCOMPARE(offer->port, 40123);
        QCOMPARE(offer->bytes, 11);
        QCOMPARE(offer->sha256, Hash);
        QCOMPARE(offer->token, Token);
        QCOMPARE(offer->addresses, QByteArrayList{"127.0.0.1"});
        QCOMPARE(offer->name, QStringLiteral("memo.txt"));
        QCOMPARE(file_offer::offerLine(*offer), Good);
    }

    // The blank separates fields, so one inside a name has to travel as %20. Each é is two bytes
    // in UTF-8, C3 A9, and becomes %C3%A9. Letters, digits and the dot stay as they are. The empty
    // file, size 0, is a valid offer too.
    void aNameTravelsPercentEncoded() {
        file_offer::Offer offer{1, 0, Hash, Token, {"10.0.0.1", "127.0.0.1"}, QStringLiteral("résumé 1.txt")};
        const QByteArray line = file_offer::offerLine(offer);
        QVERIFY(line.endsWith(" 10.0.0.1,127.0.0.1 r%C3%A9sum%C3%A9%201.txt"));
        QCOMPARE(file_offer::parseOfferLine(line)->name, offer.name);
    }

    void nearMissesAreNoOffer_data() {
        QTest::addColumn<QByteArray>("line");
        // Replaces one of the eight blank-separated fields, counted from 0: magic, version, port,
        // size, hash, token, addresses, name. The other seven stay valid.
        const auto with = [](int field, const QByteArray& value) {
            QByteArrayList fields = Good.split(' ');
            fields[field] = value;
            return fields.join(' ');
        };
        QTest::newRow("other magic") << with(0, "Mirurin-file");
        QTest::newRow("version 2") << with(1, "2");
        QTest::newRow("port 0") << with(2, "0");
        // A number has one spelling only, so a leading zero is refused even though the value would
        // be in range.
        QTest::newRow("port leading zero") << with(2, "040123");
        // One more than 65535, the largest port; cut down to 16 bits it would turn into 0.
        QTest::newRow("port too large") << with(2, "65536");
        QTest::newRow("size leading zero") << with(3, "011");
        QTest::newRow("size of 16 digits") << with(3, "1000000000000000");
        QTest::newRow("negative size") << with(3, "-1");
        QTest::newRow("uppercase hash") << with(4, Hash.toUpper());
        QTest::newRow("short hash") << with(4, Hash.chopped(1));
        // 30 hex digits instead of 32: still whole bytes, so a check for an even length alone
        // would let it through.
        QTest::newRow("short token") << with(5, Token.chopped(2));
        QTest::newRow("address with leading zero") << with(6, "127.0.0.01");
        QTest::newRow("address out of range") << with(6, "127.0.0.256");
        QTest::newRow("host name") << with(6, "localhost");
        // The comma promises a second address, and an empty one does not count.
        QTest::newRow("empty address") << with(6, "127.0.0.1,");
        // Eight repeats with their commas and one more address make nine.
        QTest::newRow("nine addresses") << with(6, QByteArray("127.0.0.1,").repeated(8) + "127.0.0.1");
        QTest::newRow("lowercase escape") << with(7, "r%c3%a9sum");
        QTest::newRow("broken escape") << with(7, "memo%2");
        QTest::newRow("raw non-ASCII") << with(7, "r\xc3\xa9sum");
        // %41 is a plain A, which needs no escape. Refusing it leaves each name a single encoded
        // form.
        QTest::newRow("escaped unreserved") << with(7, "%41bc");
        // The escapes themselves are well formed, but the bytes FF and FE never occur in UTF-8, so
        // the check has to follow the decoding.
        QTest::newRow("invalid UTF-8") << with(7, "%FF%FE");
        QTest::newRow("name of 256 bytes") << with(7, QByteArray(256, 'a'));
        QTest::newRow("empty name") << with(7, "");
        // From here on the separators or the ends of the line are spoilt, which the helper can't
        // do because it always joins with single blanks.
        QTest::newRow("two blanks") << QByteArray(Good).replace(" 11 ", "  11 ");
        QTest::newRow("trailing blank") << Good + ' ';
        QTest::newRow("leading blank") << ' ' + Good;
        QTest::newRow("carriage return") << Good + '\r';
        QTest::newRow("extra field") << Good + " x";
    }
    void nearMissesAreNoOffer() {
        QFETCH(QByteArray, line);
        QVERIFY(!file_offer::parseOfferLine(line));
    }

    // The offer must be the second of two lines, both ended by a line feed. What the first line
    // says is for people and doesn't matter; it may even be empty.
    void aMessageIsAnOfferOnlyAsExactlyTwoLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("offer");
        QTest::newRow("two lines") << "readable\n" + Good + '\n' << true;
        QTest::newRow("any first line") << "\n" + Good + '\n' << true;
        QTest::newRow("no final line feed") << "readable\n" + Good << false;
        QTest::newRow("offer line first") << Good + "\nreadable\n" << false;
        QTest::newRow("three lines") << "a\nb\n" + Good + '\n' << false;
        QTest::newRow("offer line alone") << Good + '\n' << false;
    }
    void aMessageIsAnOfferOnlyAsExactlyTwoLines() {
        QFETCH(QByteArray, text);
        QFETCH(bool, offer);
        QCOMPARE(bool(file_offer::fromMessageText(text)), offer);
    }

    // The readable line is encoded in CP932, while the offer line after it is pure ASCII. Together
    // they have the very shape that fromMessageText accepts.
    void theReadableLineSaysNameAndSize() {
        const auto offer = file_offer::parseOfferLine(Good);
        const QByteArray readable =
            cp932::fromUnicode(QStringLiteral("ファイル「memo.txt」(11 バイト) を送ります。"));
        QCOMPARE(file_offer::messageText(*offer), readable + '\n' + Good + '\n');
    }

    // Below 1024 the bytes are counted without a decimal; above, each unit is 1024 of the one
    // before, with one decimal: 1536 / 1024 gives 1.5 KB. TB is the last unit, so 2^51 bytes stay
    // 2048.0 TB.
    void sizesForPeople_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0 バイト");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 バイト");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1.5 KB") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("1 GiB") << (qint64(1) << 30) << QStringLiteral("1.0 GB");
        QTest::newRow("2048 TB") << (qint64(1) << 51) << QStringLiteral("2048.0 TB");
    }
    void sizesForPeople() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(file_offer::sizeText(bytes), text);
    }

    void requestLines_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("offset"); // -1: not a request
        QTest::newRow("from the start") << "MIRURIN-GET 1 " + Token + " 0" << qint64(0);
        QTest::newRow("resume") << "MIRURIN-GET 1 " + Token + " 4096" << qint64(4096);
        QTest::newRow("leading zero") << "MIRURIN-GET 1 " + Token + " 04096" << qint64(-1);
        QTest::newRow("other version") << "MIRURIN-GET 2 " + Token + " 0" << qint64(-1);
        QTest::newRow("no offset") << "MIRURIN-GET 1 " + Token << qint64(-1);
        QTest::newRow("lowercase verb") << "mirurin-get 1 " + Token + " 0" << qint64(-1);
    }
    void requestLines() {
        QFETCH(QByteArray, line);
        QFETCH(qint64, offset);
        const auto request = fetch_protocol::parseRequest(line);
        QCOMPARE(request ? request->offset : -1, offset);
        // parseRequest takes the line without its line feed, whereas requestLine adds one, hence
        // the difference in the comparison.
        if (request)
            QCOMPARE(fetch_protocol::requestLine(request->token, offset), line + '\n');
    }

    // Only what follows the last slash or backslash counts, and each forbidden character becomes
    // one underscore, so the length is kept. If no usable name is left, as with ".." or "dir/",
    // the result is a single underscore.
    void safeNames_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << QStringLiteral("memo.txt") << QStringLiteral("memo.txt");
        QTest::newRow("path") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
        QTest::newRow("windows path")
            << QStringLiteral("C:\\Users\\a\\evil.exe") << QStringLiteral("evil.exe");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("_");
        QTest::newRow("ends in separator") << QStringLiteral("dir/") << QStringLiteral("_");
        // The literal is split because a hex escape takes all hex digits that follow: unsplit,
        // \x01c would be one character.
        QTest::newRow("control characters") << QStringLiteral("a\nb\x01"
                                                              "c\x7f.txt")
                                            << QStringLiteral("a_b_c_.txt");
        QTest::newRow("forbidden on Windows")
            << QStringLiteral("a<b>c:d\"e|f?g*h") << QStringLiteral("a_b_c_d_e_f_g_h");
        // Windows reserves device names in either case and with an extension too; the underscore
        // in front makes it another name.
        QTest::newRow("reserved name") << QStringLiteral("con.txt") << QStringLiteral("_con.txt");
        QTest::newRow("reserved port") << QStringLiteral("LPT1") << QStringLiteral("_LPT1");
        QTest::newRow("not reserved") << QStringLiteral("console.txt") << QStringLiteral("console.txt");
        // Windows drops dots and blanks at the end of a name, so all three trailing characters are
        // replaced.
        QTest::newRow("trailing dot and blank") << QStringLiteral("name. .") << QStringLiteral("name___");
        QTest::newRow("hidden file") << QStringLiteral(".profile") << QStringLiteral(".profile");
        // The limit counts UTF-8 bytes, not characters. あ takes three, so the offered name has 904
        // bytes and the shortened one 80 * 3 + 4 = 244. The cut falls between characters and
        // before the extension.
        QTest::newRow("long, extension kept")
            << QString(300, u'あ') + QStringLiteral(".txt") << QString(80, u'あ') + QStringLiteral(".txt");
    }
    void safeNames() {
        QFETCH(QString, offered);
        QFETCH(QString, safe);
        QCOMPARE(safe_file_name::of(offered), safe);
        QVERIFY(safe_file_name::of(offered).toUtf8().size() <= safe_file_name::MaxBytes);
    }

    // The number goes before the last dot, and 1 means the name unchanged. A dot at the very start
    // begins no extension, so .profile gets its number at the end.
    void numberedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("numbered");
        QTest::newRow("first") << QStringLiteral("memo.txt") << 1 << QStringLiteral("memo.txt");
        QTest::newRow("second") << QStringLiteral("memo.txt") << 2 << QStringLiteral("memo (2).txt");
        QTest::newRow("two dots") << QStringLiteral("a.tar.gz") << 3 << QStringLiteral("a.tar (3).gz");
        QTest::newRow("no extension") << QStringLiteral("README") << 2 << QStringLiteral("README (2)");
        QTest::newRow("hidden file") << QStringLiteral(".profile") << 2 << QStringLiteral(".profile (2)");
    }
    void numberedNames() {
        QFETCH(QString, name);
        QFETCH(int, n);
        QFETCH(QString, numbered);
        QCOMPARE(safe_file_name::numbered(name, n), numbered);
    }
};

QTEST_GUILESS_MAIN(OfferGrammarTest)
#include "offer_grammar_test.moc"
