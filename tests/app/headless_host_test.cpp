// The built program as a headless host, from outside: its log on standard output, its trace on
// standard error, its port, its end on SIGTERM, and the away state from standard input.
#include "tests/support/chat_harness.h"
#include "tests/support/raw_peer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A port that was free a moment ago.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One run of the program with its own settings folder, its output kept line by line.
class Program {
public:
    explicit Program(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_CONFIG_HOME"_qs, config.path());
        process.setProcessEnvironment(environment);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { take(QProcess::StandardOutput, out); });
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { take(QProcess::StandardError, err); });
        process.start(qEnvironmentVariable("MIRURIN_BUILD_DIR") + u"/app/mirurin"_qs, arguments);
    }
    ~Program() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    bool waitForOut(const QString& line) { return QTest::qWaitFor([&] { return out.contains(line); }); }
    bool waitForErr(const QString& line) { return QTest::qWaitFor([&] { return err.contains(line); }); }
    // The exit code, once the program has ended; -1 when it did not end.
    int waitForExit() {
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }))
            return -1;
        take(QProcess::StandardOutput, out);
        take(QProcess::StandardError, err);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void type(const QString& line) { process.write((line + u'\n').toUtf8()); }

    QStringList out, err;
    QProcess process;

private:
    void take(QProcess::ProcessChannel channel, QStringList& lines) {
        process.setReadChannel(channel);
        while (process.canReadLine())
            lines.append(QString::fromUtf8(process.readLine()).chopped(1));
    }

    QTemporaryDir config;
};

// The address a host announces in its start line.
QString announcedAddress(const QStringList& out) {
    static const QRegularExpression started(u"^ＩＰアドレス \\((.+)\\)でサーバー開始しました。$"_qs);
    for (const QString& line : out)
        if (const auto match = started.match(line); match.hasMatch())
            return match.captured(1);
    return {};
}

const QString Waiting = u"クライアントの接続を待っています。"_qs;

} // namespace

class HeadlessHostTest : public QObject {
    Q_OBJECT
private slots:
    void hostsShowsItsLogAndEndsOnSigterm() {
        const quint16 port = freePort();
        Program host({u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(port), u"--name"_qs, u"ホスト"_qs,
                      u"--trace"_qs});
        QVERIFY(host.waitForOut(Waiting));
        const QString address = announcedAddress(host.out);
        QVERIFY(!address.isEmpty());
        QCOMPARE(host.out.size(), 3);
        QVERIFY(host.out.at(0).startsWith(u"みるりん  presented by "_qs)); // the banner comes first
        QCOMPARE(host.out.at(1), u"ＩＰアドレス (%1)でサーバー開始しました。"_qs.arg(address));
        QCOMPARE(host.out.at(2), Waiting);
        QVERIFY(host.waitForErr(u"roster add ホスト"_qs));
        QVERIFY(host.waitForErr(u"caption みるりん    [ホスト](%1) サーバーで起動中"_qs.arg(address)));

        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port);
        QVERIFY(peer);
        QVERIFY(peer->waitFor("v1"));

        host.process.terminate(); // SIGTERM
        QCOMPARE(host.waitForExit(), 0);
        QCOMPARE(host.out.mid(3), (QStringList{u"サーバーを閉じました"_qs, QString()}));
        QVERIFY(peer->waitForClose());
    }

    void aSecondHostOnTheSamePortEndsWithStatus1() {
        const quint16 port = freePort();
        Program first({u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(port), u"--name"_qs, u"一"_qs});
        QVERIFY(first.waitForOut(Waiting));
        Program second({u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(port), u"--name"_qs, u"二"_qs});
        QCOMPARE(second.waitForExit(), 1);
        QCOMPARE(second.err.size(), 1); // why, in one line
        QVERIFY(!second.out.contains(Waiting));
        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port); // the first goes on hosting
        QVERIFY(peer);
        QVERIFY(peer->waitFor("v1"));
    }

    void withoutANameTheCaptionCarriesTheMachineName() {
        Program host({u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(freePort()), u"--trace"_qs});
        QVERIFY(host.waitForOut(Waiting));
        const QString name = QSysInfo::machineHostName();
        QVERIFY(host.waitForErr(u"caption みるりん    [%1](%2) サーバーで起動中"_qs.arg(name, announcedAddress(host.out))));
        QVERIFY(host.waitForErr(u"roster add "_qs + name));
    }

    void awayAndBackFromStandardInputReachJoinedConnections() {
        const quint16 port = freePort();
        Program host({u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(port), u"--name"_qs, u"ホスト"_qs,
                      u"--trace"_qs});
        QVERIFY(host.waitForOut(Waiting));
        std::unique_ptr<RawPeer> joined = RawPeer::connectTo(port);
        std::unique_ptr<RawPeer> unjoined = RawPeer::connectTo(port);
        QVERIFY(joined && unjoined);
        joined->send("j" + sjis(u"さくら"_qs));
        QVERIFY(joined->waitFor("y"));
        QVERIFY(unjoined->waitFor("v1"));
        joined->take();
        unjoined->take();

        host.type(u"/away"_qs);
        QVERIFY(host.waitForErr(u"roster set 0 ホスト (away)"_qs));
        host.type(u"/back"_qs);
        QVERIFY(host.waitForErr(u"roster set 0 ホスト"_qs));
        host.type(u"おわり"_qs); // a chat line goes to every connection
        const QByteArray line = sjis(u"[ホスト] : おわり"_qs);
        QCOMPARE(joined->takeThrough(line), (QByteArrayList{"w0", "c0", line}));
        QCOMPARE(unjoined->takeThrough(line), QByteArrayList{line});
    }
};

QTEST_GUILESS_MAIN(HeadlessHostTest)
#include "headless_host_test.moc"
