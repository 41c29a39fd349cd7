// The fetch as docs/file-transfer.md writes it, spoken by hand from the other side: raw
// connections ask the sender for offered files, and a raw sender answers the receiver.
#include "files/fetch_protocol.h"
#include "files/file_offer.h"
#include "files/file_receiver.h"
#include "files/file_sender.h"
#include "files/sha256.h"
#include "platform/socket_events.h"
#include "tests/support/wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>

namespace {

const QByteArray Token = "00112233445566778899aabbccddeeff";
const QByteArray OtherToken = "ffeeddccbbaa99887766554433221100";

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A receiver of the test's own: sends the line and keeps all that comes until the sender closes.
std::unique_ptr<QTcpSocket> ask(quint16 port, const QByteArray& line) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    socket->write(line);
    return socket;
}

QByteArray answerOf(quint16 port, const QByteArray& line) {
    auto socket = ask(port, line);
    if (!socket)
        return "(no connection)";
    QByteArray all;
    waitUntil(
        [&] {
            all += socket->readAll();
            return socket->state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    return all + socket->readAll();
}

// A sender of the test's own: one connection, its request line kept, the answer it is given.
class RawSender : public QObject {
public:
    explicit RawSender(QByteArray answer, bool closeAfter = true)
        : answer(std::move(answer)), closeAfter(closeAfter) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket.reset(server.nextPendingConnection());
            connect(socket.get(), &QTcpSocket::readyRead, this, [this] {
                request += socket->readAll();
                if (request.endsWith('\n') && !answered) {
                    answered = true;
                    socket->write(this->answer);
                    if (this->closeAfter)
                        socket->disconnectFromHost();
                }
            });
        });
    }
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray answer;
    QByteArray request;
    bool closeAfter;
    bool answered = false;
};

// The offered file's content, the same in every row.
const QByteArray& offered() {
    static const QByteArray bytes = randomBytes(300'000);
    return bytes;
}

file_offer::Offer offerOf(const QByteArray& content, quint16 port, const QString& name) {
    return {port, content.size(), sha256(content), Token, {"127.0.0.1"}, name};
}

// One receiver's run to its end: the saved path, or the reason it failed.
struct Result {
    bool done = false;
    QString text;
};

Result receive(const file_offer::Offer& offer, const QString& folder) {
    FileReceiver receiver(offer, folder);
    std::optional<Result> result;
    receiver.onDone = [&](const QString& path) { result = Result{true, path}; };
    receiver.onFailed = [&](const QString& reason) { result = Result{false, reason}; };
    receiver.start();
    if (!waitUntil([&] { return result.has_value(); }, 10000))
        return {false, QStringLiteral("(no end)")};
    return *result;
}

} // namespace

class FetchTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        socket_events::failRegistrations(0, 0);
        folder = std::make_unique<QTemporaryDir>();
        content = offered();
        path = folder->filePath(QStringLiteral("offered.bin"));
        writeFile(path, content);
    }

    // The sender's answers, as the document lists them.
    void senderAnswers_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer"); // "CONTENT" stands for the content from the offset
        QTest::addColumn<qint64>("offset");
        QTest::newRow("whole") << "MIRURIN-GET 1 " + Token + " 0\n" << QByteArray("OK 300000\n") << qint64(0);
        QTest::newRow("resume") << "MIRURIN-GET 1 " + Token + " 299990\n"
                                << QByteArray("OK 10\n") << qint64(299990);
        QTest::newRow("nothing left") << "MIRURIN-GET 1 " + Token + " 300000\n"
                                      << QByteArray("OK 0\n") << qint64(300000);
        QTest::newRow("wrong token") << "MIRURIN-GET 1 " + OtherToken + " 0\n"
                                     << QByteArray("NO token\n") << qint64(-1);
        QTest::newRow("token cut short") << "MIRURIN-GET 1 " + Token.chopped(1) + " 0\n"
                                         << QByteArray("NO token\n") << qint64(-1);
        QTest::newRow("beyond the end") << "MIRURIN-GET 1 " + Token + " 300001\n"
                                        << QByteArray("NO offset\n") << qint64(-1);
        QTest::newRow("not a request")
            << QByteArray("GET / HTTP/1.0\n") << QByteArray("NO request\n") << qint64(-1);
        QTest::newRow("too long") << QByteArray(200, 'x') << QByteArray("NO request\n") << qint64(-1);
    }
    void senderAnswers() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(qint64, offset);
        FileSender sender;
        const auto port = sender.addOffer(1, path, content.size(), Token);
        QVERIFY(port);
        const QByteArray expected = offset < 0 ? answer : answer + content.mid(offset);
        QCOMPARE(answerOf(*port, request), expected);
    }

    void aFetchedOfferIsUsedUp() {
        FileSender sender;
        int fetchedId = 0;
        sender.onFetched = [&](int id) { fetchedId = id; };
        const auto port = sender.addOffer(1, path, content.size(), Token);
        sender.addOffer(2, path, content.size(), OtherToken); // keeps the port open
        QVERIFY(answerOf(*port, "MIRURIN-GET 1 " + Token + " 0\n").startsWith("OK 300000\n"));
        QCOMPARE(fetchedId, 1);
        QVERIFY(!sender.isPending(1));
        QCOMPARE(answerOf(*port, "MIRURIN-GET 1 " + Token + " 0\n"), QByteArray("NO token\n"));
    }

    void theListeningSocketClosesWithTheLastOffer() {
        FileSender sender;
        const auto port = sender.addOffer(1, path, content.size(), Token);
        sender.endOffer(1);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, *port);
        QVERIFY(!socket.waitForConnected(2000));
    }

    void failedTriesAreLimitedPerAddress() {
        FileSender sender;
        const auto port = sender.addOffer(1, path, content.size(), Token);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(answerOf(*port, "MIRURIN-GET 1 " + OtherToken + " 0\n"), QByteArray("NO token\n"));
        // The right token now gets nothing either: guessing stops paying.
        QCOMPARE(answerOf(*port, "MIRURIN-GET 1 " + Token + " 0\n"), QByteArray("NO limit\n"));
    }

    void aFifthFetchWaitsForAFreeSlot() {
        const QByteArray large = randomBytes(64 << 20);
        writeFile(path, large);
        FileSender sender;
        const auto port = sender.addOffer(1, path, large.size(), Token);
        // One request after the other: the sender serves requests in the order they arrive, and
        // the system may hand over requests sent at once in any order (Wine does).
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        for (int i = 0; i < 5; ++i) {
            streams.push_back(ask(*port, "MIRURIN-GET 1 " + Token + " 0\n"));
            streams.back()->setReadBufferSize(4096); // reads little: the stream stalls
            if (i < 4)
                QVERIFY(waitUntil([&] { return streams[i]->peek(9) == "OK 671088"; }, 5000));
        }
        QVERIFY(!waitUntil([&] { return streams[4]->bytesAvailable() > 0; }, 300));
        streams[0]->abort();
        QVERIFY(waitUntil([&] { return streams[4]->peek(9) == "OK 671088"; }, 5000));
    }

    void aCancelledOfferEndsItsStream() {
        const QByteArray large = randomBytes(64 << 20);
        writeFile(path, large);
        FileSender sender;
        const auto port = sender.addOffer(1, path, large.size(), Token);
        auto stream = ask(*port, "MIRURIN-GET 1 " + Token + " 0\n");
        stream->setReadBufferSize(4096);
        QVERIFY(waitUntil([&] { return stream->bytesAvailable() > 0; }, 5000));
        sender.endOffer(1);
        stream->setReadBufferSize(0);
        QVERIFY(waitUntil(
            [&] {
                stream->readAll();
                return stream->state() == QAbstractSocket::UnconnectedState;
            },
            5000));
    }

    // The receiver against a sender of the test's own.
    void receiverEnds_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("partKept"); // -1: no NAME.part left
        const QByteArray whole = "OK 300000\n" + offered();
        QTest::newRow("whole") << whole << true << QString() << qint64(-1);
        QTest::newRow("more than offered")
            << whole + "x" << false << QStringLiteral("申し出より多いデータが届きました") << qint64(300000);
        QTest::newRow("cut off") << whole.left(1000) << false << QStringLiteral("送信元との接続が切れました")
                                 << qint64(1000 - 10);
        QByteArray wrong = whole;
        wrong[500] = char(wrong[500] ^ 1);
        QTest::newRow("wrong content")
            << wrong << false << QStringLiteral("内容が申し出と一致しません (SHA-256)") << qint64(-1);
        QTest::newRow("refused") << QByteArray("NO token\n") << false
                                 << QStringLiteral("送信元が断りました (NO token)") << qint64(0);
        QTest::newRow("wrong count") << QByteArray("OK 299999\n") + offered() << false
                                     << QStringLiteral("送信元の答えが正しくありません") << qint64(0);
        QTest::newRow("endless answer line")
            << QByteArray(100, 'O') << false << QStringLiteral("送信元の答えが正しくありません") << qint64(0);
    }
    void receiverEnds() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, done);
        QFETCH(QString, reason);
        QFETCH(qint64, partKept);
        RawSender raw(answer);
        const QString into = folder->filePath(QStringLiteral("in"));
        const Result result = receive(offerOf(content, raw.port(), QStringLiteral("memo.bin")), into);
        QCOMPARE(raw.request, "MIRURIN-GET 1 " + Token + " 0\n");
        QCOMPARE(result.done, done);
        const QString part = into + QStringLiteral("/memo.bin.part");
        if (done) {
            QCOMPARE(result.text, into + QStringLiteral("/memo.bin"));
            QCOMPARE(readFile(result.text), content);
        } else {
            QCOMPARE(result.text, reason);
        }
        QCOMPARE(QFileInfo::exists(part) ? QFileInfo(part).size() : -1, partKept);
    }

    void aPartResumesFromItsLength() {
        const QString into = folder->filePath(QStringLiteral("in"));
        QDir().mkpath(into);
        writeFile(into + QStringLiteral("/memo.bin.part"), content.left(123'456));
        RawSender raw("OK " + QByteArray::number(300'000 - 123'456) + "\n" + content.mid(123'456));
        const Result result = receive(offerOf(content, raw.port(), QStringLiteral("memo.bin")), into);
        QCOMPARE(raw.request, "MIRURIN-GET 1 " + Token + " 123456\n");
        QVERIFY(result.done);
        QCOMPARE(readFile(result.text), content);
    }

    void aTakenNameIsNeverReplaced() {
        const QString into = folder->filePath(QStringLiteral("in"));
        QDir().mkpath(into);
        writeFile(into + QStringLiteral("/memo.bin"), "mine");
        writeFile(into + QStringLiteral("/memo (2).bin"), "mine too");
        RawSender raw("OK 300000\n" + content);
        const Result result = receive(offerOf(content, raw.port(), QStringLiteral("memo.bin")), into);
        QCOMPARE(result.text, into + QStringLiteral("/memo (3).bin"));
        QCOMPARE(readFile(into + QStringLiteral("/memo.bin")), QByteArray("mine"));
        QCOMPARE(readFile(into + QStringLiteral("/memo (2).bin")), QByteArray("mine too"));
    }

    void aHostileNameStaysInTheFolder() {
        const QString into = folder->filePath(QStringLiteral("deep/in"));
        RawSender raw("OK 300000\n" + content);
        const Result result =
            receive(offerOf(content, raw.port(), QStringLiteral("../../x\x01y\nz.bin")), into);
        QCOMPARE(result.text, into + QStringLiteral("/x_y_z.bin"));
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{QStringLiteral("offered.bin")});
        QCOMPARE(QDir(folder->filePath(QStringLiteral("deep"))).entryList(QDir::Files), QStringList());
    }

    void aPlantedLinkIsNotFollowed() {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shell shortcut on Windows, an ordinary file that nothing follows");
#endif
        const QString into = folder->filePath(QStringLiteral("in"));
        QDir().mkpath(into);
        const QString victim = folder->filePath(QStringLiteral("victim"));
        writeFile(victim, "keep");
        QVERIFY(QFile::link(victim, into + QStringLiteral("/memo.bin.part")));
        RawSender raw("OK 300000\n" + content);
        const Result result = receive(offerOf(content, raw.port(), QStringLiteral("memo.bin")), into);
        QVERIFY(!result.done);
        QVERIFY(result.text.startsWith(QStringLiteral("ディスクに書き込めません")));
        QCOMPARE(readFile(victim), QByteArray("keep"));
    }

    void noSenderAnswers() {
        const Result result =
            receive(offerOf(content, unusedPort(), QStringLiteral("memo.bin")), folder->path());
        QCOMPARE(result.text, QStringLiteral("送信元に接続できません"));
    }

    // A socket the system refuses to watch would never hear of its peer again: each side ends
    // it at once, with the reason, instead of waiting for its deadline.
    void aReceiverTheSystemCannotWatchFailsAtOnce() {
        RawSender raw("OK 300000\n" + offered());
        socket_events::failRegistrations(ENOMEM);
        QElapsedTimer clock;
        clock.start();
        const Result result = receive(offerOf(content, raw.port(), QStringLiteral("memo.bin")), folder->path());
        QVERIFY2(result.text.startsWith(QStringLiteral("送信元に接続できません (")), qPrintable(result.text));
        QVERIFY(clock.elapsed() < fetch_protocol::ConnectTime.count() * 1000 / 2);
    }
    void anOfferTheSystemCannotListenForIsRefused() {
        FileSender sender;
        socket_events::failRegistrations(ENOMEM);
        QVERIFY(!sender.addOffer(1, path, content.size(), Token));
        const auto port = sender.addOffer(1, path, content.size(), Token);
        QVERIFY(port);
        QVERIFY(answerOf(*port, "MIRURIN-GET 1 " + Token + " 0\n").startsWith("OK 300000\n"));
    }
    void aFetchTheSystemCannotWatchIsClosedAtOnce() {
        FileSender sender;
        const auto port = sender.addOffer(1, path, content.size(), Token);
        QVERIFY(port);
        socket_events::failRegistrations(ENOMEM);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, *port);
        QVERIFY(socket.waitForConnected(5000));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        QVERIFY(clock.elapsed() < fetch_protocol::RequestTime.count() * 1000 / 2);
        // The offer stays: the next fetch is served.
        QVERIFY(answerOf(*port, "MIRURIN-GET 1 " + Token + " 0\n").startsWith("OK 300000\n"));
    }

private:
    static quint16 unusedPort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        return server.serverPort();
    }

    std::unique_ptr<QTemporaryDir> folder;
    QByteArray content;
    QString path;
};

QTEST_GUILESS_MAIN(FetchTest)
#include "fetch_test.moc"
