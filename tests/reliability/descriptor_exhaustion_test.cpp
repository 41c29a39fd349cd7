// The host program out of file descriptors while participants keep connecting. Its limit is
// lowered (prlimit) to a few descriptors above what it holds; then more participants connect
// than fit. Accepts that fail never end the hosting nor raise an error report, and an episode of
// them (until an accept succeeds again) is logged as one "Client Accept Error" line, however long
// it lasts. The chat of those already in goes on meanwhile, and once descriptors are free again
// the waiting connections are taken and later participants join. A second episode goes the same.
// Connections that reset before they joined hold no descriptor. Under the sanitizers as well: the
// host keeps a reserve of descriptors that it gives back the moment an accept fails, and their
// runtime, which opens a pipe for each new type check, finds free ones.
#include "host_process.h"

#include "platform/server_socket.h"
#include "tests/support/chat_harness.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QDir>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// Descriptors left to the host above what it holds when the limit is set.
constexpr int Spare = 4;
// Connections beyond those that fit.
constexpr int Beyond = 6;
const QString AcceptError = u"Client Accept Error"_qs;

int openDescriptors(qint64 pid) {
    return int(QDir(u"/proc/%1/fd"_qs.arg(pid)).entryList(QDir::Files | QDir::System).size());
}

bool setDescriptorLimit(qint64 pid, rlim_t limit) {
    rlimit current{};
    if (::prlimit(pid_t(pid), RLIMIT_NOFILE, nullptr, &current) != 0)
        return false;
    current.rlim_cur = limit;
    return ::prlimit(pid_t(pid), RLIMIT_NOFILE, &current, nullptr) == 0;
}

} // namespace

class DescriptorExhaustionTest : public QObject {
    Q_OBJECT
private slots:
    void hostingGoesOnAndEachEpisodeIsLoggedOnce() {
        TempConfig config;
        HostProcess host(u"ホスト"_qs);
        QVERIFY(host.started());
        ChatHarness insider(u"なか"_qs);
        QVERIFY(insider.join(host.port()));
        const int held = openDescriptors(host.pid());
        QVERIFY(setDescriptorLimit(host.pid(), rlim_t(held + Spare)));

        for (int episode = 1; episode <= 2; ++episode) {
            const qsizetype before = host.log().count(AcceptError);
            std::vector<std::unique_ptr<QTcpSocket>> crowd;
            for (int i = 0; i < Spare + Beyond; ++i) {
                crowd.push_back(std::make_unique<QTcpSocket>());
                crowd.back()->connectToHost(QHostAddress::LocalHost, host.port());
            }
            QVERIFY(waitUntil([&] { return host.log().count(AcceptError) == before + 1; }));

            // While accepts fail, those in the chat go on chatting.
            insider.say(u"第%1回"_qs.arg(episode));
            QVERIFY(insider.waitForLog(u"[なか] : 第%1回"_qs.arg(episode)));
            // About time: the host tries again after every pause; a line per failure would show
            // within a few.
            QTest::qWait(3 * ServerSocket::AcceptPauseMs);
            QCOMPARE(host.log().count(AcceptError), before + 1);

            // As their descriptors on the host come free one by one, the waiting connections are
            // taken; one that finds none free yet starts a short episode of its own.
            crowd.clear();
            QVERIFY(waitUntil([&] { return openDescriptors(host.pid()) == held; }));
            ChatHarness later(u"あと%1"_qs.arg(episode));
            QVERIFY(later.join(host.port()));
            QVERIFY(insider.waitForLog(u"<あと%1> が参加します。"_qs.arg(episode)));
            later.chat.mmDisconnectClick();
            QVERIFY(insider.waitForLog(u"<あと%1> 任意切断"_qs.arg(episode)));
        }
        QCOMPARE(host.reports(), QStringList());
        QVERIFY(!host.log().contains(u"サーバーを閉じました"_qs));
        QVERIFY(insider.chat.isJoined());
    }

    // Connections that reset before they joined (a peer that closes with the greeting unread
    // sends a reset) give their descriptors back at once: three times as many as the host has
    // to spare come and go, and a newcomer still joins.
    void resetConnectionsThatNeverJoinedHoldNoDescriptor() {
        TempConfig config;
        HostProcess host(u"ホスト"_qs);
        QVERIFY(host.started());
        const int held = openDescriptors(host.pid());
        QVERIFY(setDescriptorLimit(host.pid(), rlim_t(held + 3 * Spare)));
        for (int i = 0; i < 3 * 3 * Spare; ++i) {
            std::unique_ptr<RawPeer> peer = RawPeer::connectTo(host.port());
            QVERIFY(peer);
            QVERIFY(peer->waitFor("v1"));
            peer->reset();
        }
        QVERIFY(waitUntil([&] { return openDescriptors(host.pid()) == held; }));
        ChatHarness later(u"あと"_qs);
        QVERIFY(later.join(host.port()));
        QVERIFY(!host.log().contains(AcceptError));
        QCOMPARE(host.reports(), QStringList());
    }
};

QTEST_GUILESS_MAIN(DescriptorExhaustionTest)
#include "descriptor_exhaustion_test.moc"
