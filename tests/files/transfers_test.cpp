// Files between copies of the program, each a process of its own as a user runs it: a headless
// host and two headless participants on loopback, driven by their console commands and watched
// through their --trace lines.
#include "files/file_offer.h"
#include "tests/support/headless_program.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wait_for.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Writes size random bytes in pieces, so that a large file never sits in the test's memory.
bool writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(7);
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= piece.size()) {
        random.fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
        file.write(piece.constData(), std::min<qint64>(left, piece.size()));
    }
    return file.error() == QFile::NoError;
}

QByteArray sha256Of(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}

// The first line of lines, from position seen on, that starts with prefix; seen moves past it.
std::optional<QString> waitForLine(const QStringList& lines, qsizetype& seen, const QString& prefix,
                                   int timeoutMs = 20000) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (; seen < lines.size() && !found; ++seen)
                if (lines[seen].startsWith(prefix))
                    found = lines[seen];
            return found.has_value();
        },
        timeoutMs);
    return found;
}

// A participant and the trace lines of it already looked at.
struct Copy {
    std::unique_ptr<HeadlessProgram> program;
    qsizetype seen = 0;

    std::optional<QString> trace(const QString& prefix, int timeoutMs = 20000) {
        return waitForLine(program->err, seen, prefix, timeoutMs);
    }
    void type(const QString& line) { program->type(line); }
    qint64 pid() const { return program->process.processId(); }
};

} // namespace

class TransfersTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        port = unusedPort();
        host = std::make_unique<HeadlessProgram>(
            QStringList{"--headless", "--host", "--port", QString::number(port), "--name", "H"}, dir->path());
        QVERIFY(host->waitForOut(QStringLiteral("クライアントの接続を待っています。")));
    }

    void cleanup() {
        host.reset();
        dir.reset();
    }

    void aFileArrivesWhole() {
        Copy a = join(QStringLiteral("A"));
        Copy b = join(QStringLiteral("B"), {&a});
        const QString sent = dir->filePath(QStringLiteral("data.bin"));
        QVERIFY(writeRandomFile(sent, 5'000'000));
        const QString into = dir->filePath(QStringLiteral("received"));
        for (int k = 1; k <= 2; ++k) {
            a.type(QStringLiteral("/send 2 ") + sent);
            QVERIFY(b.trace(QStringLiteral("file offer %1 data.bin 5000000").arg(k)));
            b.type(QStringLiteral("/accept %1 %2").arg(k).arg(into));
            const QString saved =
                into + (k == 1 ? QStringLiteral("/data.bin") : QStringLiteral("/data (2).bin"));
            QVERIFY(b.trace(QStringLiteral("file done %1 %2").arg(k).arg(saved)));
            QVERIFY(a.trace(QStringLiteral("file done %1 %2").arg(k).arg(sent)));
            QCOMPARE(sha256Of(saved), sha256Of(sent));
        }
        b.type(QStringLiteral("/files"));
        QVERIFY(b.program->waitForOut(
            QStringLiteral("1 in done data.bin 5000000 5000000 A %1/data.bin").arg(into)));
        QVERIFY(b.program->out.contains(QStringLiteral("<A> からファイル「data.bin」(4.8 MB) が届きました")));
    }

    void aResumeAfterTheSenderIsKilled() {
        Copy a = join(QStringLiteral("A"));
        Copy b = join(QStringLiteral("B"), {&a});
        const qint64 size = 256 << 20;
        const QString sent = dir->filePath(QStringLiteral("big.bin"));
        QVERIFY(writeRandomFile(sent, size));
        const QString into = dir->filePath(QStringLiteral("received"));
        a.type(QStringLiteral("/send 2 ") + sent);
        QVERIFY(b.trace(QStringLiteral("file offer 1 big.bin")));
        b.type(QStringLiteral("/accept 1 ") + into);
        // The receiver stops taking bytes mid-way, and the sender dies with its stream unsent.
        QVERIFY(b.trace(QStringLiteral("file progress 1 ")));
        ::kill(pid_t(b.pid()), SIGSTOP);
        a.program->process.kill();
        QVERIFY(a.program->process.waitForFinished());
        ::kill(pid_t(b.pid()), SIGCONT);
        QVERIFY(b.trace(QStringLiteral("file failed 1 送信元との接続が切れました")));
        const qint64 part = QFileInfo(into + QStringLiteral("/big.bin.part")).size();
        QVERIFY2(part > 0 && part < size, qPrintable(QString::number(part)));

        // A new copy offers the same file again: only the rest travels.
        Copy again = join(QStringLiteral("A2"));
        again.type(QStringLiteral("/send 1 ") + sent);
        QVERIFY(b.trace(QStringLiteral("file offer 2 big.bin")));
        b.type(QStringLiteral("/accept 2 ") + into);
        const auto first = b.trace(QStringLiteral("file progress 2 "));
        QVERIFY(first);
        QVERIFY(first->section(u' ', 3).toLongLong() > part);
        QVERIFY(b.trace(QStringLiteral("file done 2 %1/big.bin").arg(into)));
        QCOMPARE(sha256Of(into + QStringLiteral("/big.bin")), sha256Of(sent));
    }

    void theSenderCancels() {
        Copy a = join(QStringLiteral("A"));
        Copy b = join(QStringLiteral("B"), {&a});
        const QString sent = dir->filePath(QStringLiteral("data.bin"));
        QVERIFY(writeRandomFile(sent, 100'000));
        a.type(QStringLiteral("/send 2 ") + sent);
        QVERIFY(b.trace(QStringLiteral("file offer 1 data.bin")));
        a.type(QStringLiteral("/cancel 1"));
        QVERIFY(a.trace(QStringLiteral("file failed 1 中止しました")));
        b.type(QStringLiteral("/accept 1 ") + dir->filePath(QStringLiteral("received")));
        QVERIFY(b.trace(QStringLiteral("file failed 1 送信元に接続できません")));
    }

    void theReceiverCancels() {
        Copy a = join(QStringLiteral("A"));
        Copy b = join(QStringLiteral("B"), {&a});
        const QString sent = dir->filePath(QStringLiteral("data.bin"));
        QVERIFY(writeRandomFile(sent, 100'000));
        a.type(QStringLiteral("/send 2 ") + sent);
        QVERIFY(b.trace(QStringLiteral("file offer 1 data.bin")));
        // The sender is held, so that the fetch is under way when the receiver cancels it.
        ::kill(pid_t(a.pid()), SIGSTOP);
        const QString into = dir->filePath(QStringLiteral("received"));
        b.type(QStringLiteral("/accept 1 ") + into);
        QVERIFY(waitUntil([&] { return QFileInfo::exists(into + QStringLiteral("/data.bin.part")); }));
        b.type(QStringLiteral("/cancel 1"));
        QVERIFY(b.trace(QStringLiteral("file failed 1 中止しました")));
        QVERIFY(!QFileInfo::exists(into + QStringLiteral("/data.bin.part")));
        ::kill(pid_t(a.pid()), SIGCONT);
        b.type(QStringLiteral("/files"));
        QVERIFY(b.program->waitForOut(QStringLiteral("1 in cancelled data.bin 100000 0 A 中止しました")));
        QCOMPARE(QDir(into).entryList(QDir::Files), QStringList());
    }

    // A file size limit stands for a full disk: the write fails, and the part stays for a resume.
    void aFullDisk() {
        Copy a = join(QStringLiteral("A"));
        Copy b = joinLimited(QStringLiteral("B"), 1 << 20, {&a});
        const QString sent = dir->filePath(QStringLiteral("data.bin"));
        QVERIFY(writeRandomFile(sent, 4'000'000));
        a.type(QStringLiteral("/send 2 ") + sent);
        QVERIFY(b.trace(QStringLiteral("file offer 1 data.bin")));
        const QString into = dir->filePath(QStringLiteral("received"));
        b.type(QStringLiteral("/accept 1 ") + into);
        QVERIFY(b.trace(QStringLiteral("file failed 1 ディスクに書き込めません (")));
        QCOMPARE(QFileInfo(into + QStringLiteral("/data.bin.part")).size(), 1 << 20);
        QVERIFY(!QFileInfo::exists(into + QStringLiteral("/data.bin")));
        QCOMPARE(b.program->process.state(), QProcess::Running);
    }

    // A copy that knows nothing of files gets two plain lines; a program of its own can then
    // fetch the file as the document says, and a wrong token gets nothing.
    void anOldStylePeer() {
        Copy a = join(QStringLiteral("A"));
        auto old = RawPeer::connectTo(port);
        QVERIFY(old);
        old->send("jold");
        QVERIFY(old->waitFor("y"));
        QVERIFY(a.program->waitForOut(QStringLiteral("<old> が参加します。")));
        const QString sent = dir->filePath(QStringLiteral("data.bin"));
        QVERIFY(writeRandomFile(sent, 100'000));
        const qsizetype before = old->messages().size();
        a.type(QStringLiteral("/send 2 ") + sent);
        QVERIFY(old->waitForMessages(before + 1));
        const QByteArray message = old->messages().last();
        QVERIFY(message.startsWith("m1:"));
        const QByteArrayList lines = message.sliced(3).split('\n');
        QCOMPARE(lines.size(), 3); // two lines, each with its line feed
        const auto offer = file_offer::parseOfferLine(lines[1]);
        QVERIFY(offer);
        QCOMPARE(offer->addresses, QByteArrayList{"127.0.0.1"});
        QCOMPARE(offer->sha256, sha256Of(sent));

        QCOMPARE(fetch(offer->port, "MIRURIN-GET 1 " + QByteArray(32, '0') + " 0\n"),
                 QByteArray("NO token\n"));
        const QByteArray whole = fetch(offer->port, "MIRURIN-GET 1 " + offer->token + " 0\n");
        QVERIFY(whole.startsWith("OK 100000\n"));
        QCOMPARE(QCryptographicHash::hash(whole.sliced(10), QCryptographicHash::Sha256).toHex(),
                 sha256Of(sent));
        QVERIFY(a.trace(QStringLiteral("file done 1 ")));
    }

private:
    // A participant that has joined and whose arrival the earlier ones have seen, so that their
    // roster indices are the ones the test types.
    Copy join(const QString& name, std::initializer_list<Copy*> earlier = {}) {
        Copy copy{start(name)};
        waitUntilJoined(copy, name, earlier);
        return copy;
    }

    // The same, for a copy that may write files of at most bytes bytes, as under prlimit --fsize.
    Copy joinLimited(const QString& name, rlim_t bytes, std::initializer_list<Copy*> earlier) {
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited); // inherited by the copy started now
        Copy copy{start(name)};
        ::setrlimit(RLIMIT_FSIZE, &saved);
        waitUntilJoined(copy, name, earlier);
        return copy;
    }

    std::unique_ptr<HeadlessProgram> start(const QString& name) {
        return std::make_unique<HeadlessProgram>(QStringList{"--headless", "--connect", "127.0.0.1", "--port",
                                                             QString::number(port), "--name", name,
                                                             "--trace"},
                                                 dir->path());
    }

    static void waitUntilJoined(Copy& copy, const QString& name, std::initializer_list<Copy*> earlier) {
        QVERIFY(copy.trace(QStringLiteral("caption みるりん  [%1]").arg(name), 20000));
        for (Copy* before : earlier)
            QVERIFY(before->program->waitForOut(QStringLiteral("<%1> が参加します。").arg(name), 20000));
    }

    static QByteArray fetch(quint16 port, const QByteArray& request) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return "(no connection)";
        socket.write(request);
        QByteArray all;
        waitUntil(
            [&] {
                all += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            10000);
        return all + socket.readAll();
    }

    std::unique_ptr<QTemporaryDir> dir;
    quint16 port = 0;
    std::unique_ptr<HeadlessProgram> host;
};

QTEST_GUILESS_MAIN(TransfersTest)
#include "transfers_test.moc"
