// The built program as a headless host, from outside: its log on standard output, its trace on
// standard error, its port, its end on SIGTERM and SIGHUP, and the away state from standard input.
#include "tests/support/chat_harness.h"
#include "tests/support/headless_program.h"
#include "tests/support/raw_peer.h"
#include "tests/support/wine.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// The address a host announces in its start line.
QString announcedAddress(const QStringList& out) {
    static const QRegularExpression started(u"^ＩＰアドレス \\((.+)\\)でサーバー開始しました。$"_qs);
    for (const QString& line : out)
        if (const auto match = started.match(line); match.hasMatch())
            return match.captured(1);
    return {};
}

const QString Waiting = u"クライアントの接続を待っています。"_qs;

// The command line of a headless host on port with a chat name (none when empty).
QStringList hostCommand(quint16 port, const QString& name, bool trace = true) {
    QStringList command{u"--headless"_qs, u"--host"_qs, u"--port"_qs, QString::number(port)};
    if (trace)
        command << u"--trace"_qs;
    if (!name.isEmpty())
        command << u"--name"_qs << name;
    return command;
}

} // namespace

class HeadlessHostTest : public QObject {
    Q_OBJECT
    QTemporaryDir config; // no settings: nothing is stored by a host

private slots:
    // A service manager stops it with SIGTERM; the end of its terminal or session sends SIGHUP.
    void aHostShowsItsLogAndEndsOnASignal_data() {
        QTest::addColumn<int>("signal");
#ifdef _WIN32
        QTest::newRow("Ctrl+Break") << 0; // Windows' stop from outside: a console event
#else
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
#endif
    }
    void aHostShowsItsLogAndEndsOnASignal() {
        QFETCH(int, signal);
        const quint16 port = unusedPort();
        HeadlessProgram host(hostCommand(port, u"ホスト"_qs), config.path());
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

#ifdef _WIN32
        // Wine delivers no console event from one program to another's console: the disconnect
        // command ends it there (the same ending; tests/app/console_interrupt_test.sh sends Ctrl+C).
        (void)signal;
        if (runsUnderWine())
            host.type(u"/quit"_qs);
        else
            host.terminate();
#else
        ::kill(pid_t(host.process.processId()), signal);
#endif
        QCOMPARE(host.waitForExit(), 0);
        QCOMPARE(host.out.mid(3), (QStringList{u"サーバーを閉じました"_qs, QString()}));
        QVERIFY(peer->waitForClose());
    }

    void aSecondHostOnTheSamePortEndsWithStatus1() {
        const quint16 port = unusedPort();
        HeadlessProgram first(hostCommand(port, u"一"_qs), config.path());
        QVERIFY(first.waitForOut(Waiting));
        HeadlessProgram second(hostCommand(port, u"二"_qs, false), config.path());
        QCOMPARE(second.waitForExit(), 1);
        QCOMPARE(second.err.size(), 1); // why, in one line, in the user's words
        // Wine refuses a port that another socket holds for itself with WSAEACCES, Windows with
        // WSAEADDRINUSE.
        const QString expected = runsUnderWine() ? u"このポートを開く権限がありません。"_qs
                                                 : u"チャットのポートは他のプログラムが使っています。"_qs;
        QVERIFY2(second.err.first().startsWith(expected), qPrintable(second.err.first()));
        QVERIFY(!second.out.contains(Waiting));
        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port); // the first goes on hosting
        QVERIFY(peer);
        QVERIFY(peer->waitFor("v1"));
    }

    void withoutANameTheCaptionCarriesTheMachineName() {
        HeadlessProgram host(hostCommand(unusedPort(), QString()), config.path());
        QVERIFY(host.waitForOut(Waiting));
        const QString name = QSysInfo::machineHostName();
        QVERIFY(host.waitForErr(
            u"caption みるりん    [%1](%2) サーバーで起動中"_qs.arg(name, announcedAddress(host.out))));
        QVERIFY(host.waitForErr(u"roster add "_qs + name));
    }

    void awayAndBackFromStandardInputReachJoinedConnections() {
        const quint16 port = unusedPort();
        HeadlessProgram host(hostCommand(port, u"ホスト"_qs), config.path());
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

    // While away, the trace shows what a desktop would be told; the headless program tells nobody.
    void theTraceShowsTheNoticesOfWhatArrivesWhileAway() {
        const quint16 port = unusedPort();
        HeadlessProgram host(hostCommand(port, u"ホスト"_qs), config.path());
        QVERIFY(host.waitForOut(Waiting));
        std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port);
        QVERIFY(peer);
        peer->send("j" + sjis(u"さくら"_qs));
        QVERIFY(peer->waitFor("y"));
        peer->send("b0"); // active: no notice
        QVERIFY(host.waitForOut(u"send beep from さくら"_qs));
        host.type(u"/away"_qs);
        QVERIFY(host.waitForErr(u"roster set 0 ホスト (away)"_qs));
        peer->send("b0");
        QVERIFY(host.waitForErr(u"notify さくら がビープを送りました | "_qs));
        peer->send(sjis(u"m0:一行目\n二\r行目\n"_qs));
        QVERIFY(host.waitForErr(u"notify さくら からのメッセージ | 一行目\\x0a二\\x0d行目"_qs));
        peer->send(sjis(u"[さくら] : 発言"_qs)); // chat lines are off by default
        QVERIFY(host.waitForOut(u"[さくら] : 発言"_qs));
        host.type(u"/back"_qs);
        QVERIFY(host.waitForErr(u"roster set 0 ホスト"_qs));
        QCOMPARE(host.err.filter(u"notify"_qs).size(), 2);
    }
};

QTEST_GUILESS_MAIN(HeadlessHostTest)
#include "headless_host_test.moc"
