// What a headless host sends for what its user types: the input line's and the private message
// box's limits as in the window, no NUL on the wire, and an own name of at most 255 bytes from
// wherever it came.
#include "tests/support/chat_harness.h"
#include "tests/support/headless_program.h"
#include "tests/support/raw_peer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A headless host, and a participant "peer" that has taken its whole join sequence.
struct HostAndPeer {
    HostAndPeer(const QStringList& nameArguments, const QString& configDir)
        : host(HeadlessProgram::startHost(nameArguments, configDir, port)) {}

    // The join sequence the peer received ("v1" ... "y").
    QByteArrayList join() {
        if (!host || !(peer = RawPeer::connectTo(port)))
            return {};
        peer->send("jpeer");
        return peer->takeThrough("y");
    }

    quint16 port = 0;
    std::unique_ptr<HeadlessProgram> host;
    std::unique_ptr<RawPeer> peer;
};

} // namespace

class HeadlessInputTest : public QObject {
    Q_OBJECT
    QTemporaryDir config;

private slots:
    void typedTextIsHeldToTheWindowsLimits_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("sent");
        const QByteArray head = sjis(u"[ホスト] : "_qs);
        QTest::newRow("a NUL in a chat line") << u"hi\0d1"_qs << head + "hid1";
        QTest::newRow("a chat line of 300 characters") << QString(300, u'x') << head + QByteArray(255, 'x');
        QTest::newRow("300 double-byte characters") << QString(300, u'あ') << head + sjis(QString(255, u'あ'));
        QTest::newRow("a NUL in a private message") << u"/msg 1 a\0m0:b"_qs << QByteArray("m0:am0:b\n");
        QTest::newRow("a private message of 2,000 characters")
            << "/msg 1 " + QString(2000, u'y') << "m0:" + QByteArray(1024, 'y') + "\n";
    }
    void typedTextIsHeldToTheWindowsLimits() {
        QFETCH(QString, typed);
        QFETCH(QByteArray, sent);
        HostAndPeer chat({u"--name"_qs, u"ホスト"_qs}, config.path());
        QVERIFY(!chat.join().isEmpty());
        chat.host->type(typed);
        chat.host->type(u"mark"_qs);
        const QByteArray mark = sjis(u"[ホスト] : mark"_qs);
        QCOMPARE(chat.peer->takeThrough(mark), (QByteArrayList{sent, mark}));
    }

    // The host's own entry in the join sequence: 255 bytes at most, cut before a double-byte
    // character rather than inside one.
    void theOwnNameIsHeldTo255Bytes_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("--name of 70,000 bytes")
            << QStringList{u"--name"_qs, QString(35000, u'あ')} << QString() << "a" + sjis(QString(127, u'あ'));
        QTest::newRow("a stored name of 300 bytes")
            << QStringList{} << QString(300, u'n') << "a" + QByteArray(255, 'n');
    }
    void theOwnNameIsHeldTo255Bytes() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stored);
#ifdef _WIN32
        if (!stored.isEmpty())
            QSKIP("a program the test starts reads the user's registry, not a store of the test's own");
#endif
        QFETCH(QByteArray, entry);
        QTemporaryDir settings;
        if (!stored.isEmpty()) {
            QVERIFY(QDir(settings.path()).mkpath(u"Kowaro Software Development"_qs));
            QFile file(settings.filePath(u"Kowaro Software Development/Mirurin.conf"_qs));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nUserName=" + stored.toUtf8() + "\n");
        }
        HostAndPeer chat(arguments, settings.path());
        const QByteArrayList sequence = chat.join();
        QVERIFY(sequence.size() > 2);
        QCOMPARE(sequence.at(1), entry);
    }
};

QTEST_GUILESS_MAIN(HeadlessInputTest)
#include "headless_input_test.moc"
