// The headless host's log is never cut where it is kept: into a regular file, a pass that logs
// far more than the console's queue holds (101 chat lines of 8 KB in one read) is written whole,
// so that a peer cannot choose which lines vanish; and /who prints every entry of a large roster
// even into a pipe.
#include "host_process.h"

#include "tests/support/chat_harness.h"
#include "tests/support/crowd.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int LongLines = 101;
constexpr int LongLineBytes = 8 * 1024;
// Connections of eight entries each from each of three addresses, within each one's share: the
// roster of /who is 300 KB.
constexpr int Addresses = 3;
constexpr int Joiners = 125;
constexpr int Batch = 25;

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ConsoleOutputTest : public QObject {
    Q_OBJECT
private slots:
    void aRegularFileGetsEveryLine() {
        QTemporaryDir dir;
        const QString out = dir.filePath(u"host.log"_qs);
        const quint16 port = freePort();
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_qs, dir.path());
        host.setProcessEnvironment(environment);
        host.setStandardOutputFile(out);
        host.start(HeadlessProgram::executable(), {u"--headless"_qs, u"--host"_qs, u"--port"_qs,
                                                   QString::number(port), u"--name"_qs, u"host"_qs});
        // Its own address is looked up before it listens, which can take seconds on a busy machine.
        QVERIFY(waitUntil(
            [&] { return fileText(out).contains(u"クライアントの接続を待っています。"_qs.toUtf8()); },
            30000));
        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port);
        QVERIFY(peer);
        peer->send("jpeer");
        QVERIFY(peer->waitFor("y"));
        QByteArrayList lines;
        for (int i = 0; i < LongLines; ++i)
            lines.append("[peer] : " + QByteArray::number(i).rightJustified(3, '0') +
                         QByteArray(LongLineBytes, 'x'));
        peer->send(lines); // in one write: the host reads and logs them in one pass
        peer->send("[peer] : marker");
        QVERIFY(waitUntil([&] { return fileText(out).contains("[peer] : marker\n"); }));
        const QByteArray text = fileText(out);
        int kept = 0;
        for (const QByteArray& line : std::as_const(lines))
            kept += text.contains(line + '\n') ? 1 : 0;
        QCOMPARE(kept, LongLines);
        QVERIFY(!text.contains("行を省略しました"));
        host.kill();
        host.waitForFinished();
    }

    void whoPrintsEveryEntry() {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        TempConfig config;
        HostProcess host(u"ホスト"_qs);
        QVERIFY(host.started());
        // The host's trace and log lines of so many joins are more than a pipe's queue holds: the
        // roster is seen through a participant.
        ChatHarness watcher(u"みる"_qs);
        QVERIFY(watcher.join(host.port()));
        // In batches, so that the join sequences of a crowd stay far within the host's budget.
        std::vector<std::unique_ptr<Crowd>> crowds;
        const QByteArray name(100, 'n');
        int entries = 2;
        for (int address = 2; address < 2 + Addresses; ++address)
            for (int batch = 0; batch < Joiners / Batch; ++batch) {
                crowds.push_back(
                    std::make_unique<Crowd>("127.0.0." + QByteArray::number(address), host.port(), Batch));
                QCOMPARE(crowds.back()->size(), Batch);
                crowds.back()->sendAll(onTheWire(QByteArrayList(8, "j" + name)));
                entries += 8 * Batch;
                QVERIFY(waitUntil([&] {
                    for (const auto& crowd : crowds)
                        crowd->drain();
                    return watcher.view.roster().size() == entries;
                }));
            }
        host.type(u"/who"_qs);
        const QString last = QString::number(entries - 1) + u"  "_qs + QString::fromLatin1(name);
        QVERIFY(waitUntil([&] {
            for (const auto& crowd : crowds)
                crowd->drain();
            return host.log().contains(last);
        }));
        int printed = 0;
        for (const QString& line : host.log())
            printed += line.endsWith(QString::fromLatin1(name)) && !line.startsWith(u"<"_qs) ? 1 : 0;
        QCOMPARE(printed, entries - 2);
    }
};

QTEST_GUILESS_MAIN(ConsoleOutputTest)
#include "console_output_test.moc"
