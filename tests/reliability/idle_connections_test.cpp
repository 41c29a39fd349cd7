// Idle connections that never join, at a desktop's default descriptor limit of 1,024: 1,100 of them
// from five loopback addresses (each within its share) take every descriptor the host has, and
// accepts fail. Once they have been there UnjoinedGraceMs without joining, the host ends the
// oldest of them to make room, logs that once, and a newcomer that waited meanwhile joins. The
// test waits out that time: it takes about 35 s (label slow).
#include "host_process.h"

#include "platform/server_socket.h"
#include "tests/support/chat_harness.h"
#include "tests/support/crowd.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr rlim_t DesktopLimit = 1024;
constexpr int Addresses = 5;
constexpr int PerAddress = 220;

bool limitDescriptors(qint64 pid, rlim_t limit) {
    const rlimit both{limit, limit};
    return ::prlimit(pid_t(pid), RLIMIT_NOFILE, &both, nullptr) == 0;
}

// Room in the test's own process for the crowd.
void raiseOwnLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

class IdleConnectionsTest : public QObject {
    Q_OBJECT
private slots:
    void idleConnectionsMakeRoomForANewcomer() {
        raiseOwnLimit();
        TempConfig config;
        HostProcess host(u"ホスト"_qs);
        QVERIFY(host.started());
        QVERIFY(limitDescriptors(host.pid(), DesktopLimit));
        std::vector<std::unique_ptr<Crowd>> crowds;
        for (int a = 0; a < Addresses; ++a)
            crowds.push_back(
                std::make_unique<Crowd>("127.0.0." + QByteArray::number(10 + a), host.port(), PerAddress));
        QVERIFY(waitUntil([&] { return host.log().contains(u"Client Accept Error"_qs); }));

        QElapsedTimer waited;
        waited.start();
        ChatHarness newcomer(u"あと"_qs);
        newcomer.connect(host.port());
        QVERIFY(newcomer.waitForLog(u"接続完了"_qs)); // in the host's listening queue
        QVERIFY(waitUntil([&] { return newcomer.chat.isJoined() && newcomer.view.roster().size() == 2; },
                          int(ServerSocket::UnjoinedGraceMs) + 15000));
        qInfo("the newcomer joined after %lld ms", waited.elapsed());
        QCOMPARE(
            host.log().count(
                u"接続の制限: ファイル記述子が足りないため、30秒以上参加しない接続を古い順に切ります"_qs),
            1);
        int ended = 0;
        for (const auto& crowd : crowds)
            ended += crowd->drain();
        qInfo("%d of %d idle connections were ended", ended, Addresses * PerAddress);
        QVERIFY(ended > 0);
        QCOMPARE(host.reports(), QStringList());
    }
};

QTEST_GUILESS_MAIN(IdleConnectionsTest)
#include "idle_connections_test.moc"
