// Faults of one peer, and the end of the host, seen by the whole chat. A host and three real
// participants of this process chat while a fourth peer fails in one of the ways a network
// fails: it dies in the middle of its join, is reset, stops reading, or sends a message that
// never ends. Whatever it does, the host logs the fault as one line without a dialog, lets that
// peer go as a departure, and keeps hosting: afterwards every participant's roster equals the
// host's, each one's own index still names itself, and the chat lines of everybody reach
// everybody. When the host program itself ends, however it ends, every participant notices.
#include "host_process.h"

#include "platform/app_error.h"
#include "platform/cp932.h"
#include "tests/support/chat_harness.h"
#include "tests/support/headless_program.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

enum class Fault {
    ClosesMidJoin,    // sends its "j" and closes before reading anything
    ResetsMidJoin,    // sends its "j" and resets the connection
    KilledMidJoin,    // a participant program killed (SIGKILL) as soon as the host took its "j"
    ResetAfterJoin,   // joined, then reset: the departure comes with the next failing send
    StopsReading,     // joined, then reads nothing while the others chat long lines
    EndlessMessage,   // joined, then 65,537 bytes without a NUL
    OversizedMessage, // joined, then 65,537 bytes and the NUL, in one write
};

const QString FaultyName = u"こわれ"_qs;
const QString HostName = u"ホスト"_qs;
const QStringList Names = {u"あき"_qs, u"はる"_qs, u"なつ"_qs};

// Whether wanted appears in lines in this order, other lines in between allowed.
bool inOrder(const QStringList& lines, const QStringList& wanted) {
    qsizetype next = 0;
    for (const QString& line : lines)
        if (next < wanted.size() && line == wanted.at(next))
            ++next;
    return next == wanted.size();
}

QStringList unicode(const QByteArrayList& items) {
    QStringList texts;
    for (const QByteArray& item : items)
        texts.append(cp932::toUnicode(item));
    return texts;
}

// The host and three participants of this process, all joined, and the host's log so far.
class Chat {
public:
    Chat() {
        app_error::setReporter([this](const QString& text) { reports.append(text); });
        port = host.host();
        for (const QString& name : Names) {
            participants.push_back(std::make_unique<ChatHarness>(name));
            if (!participants.back()->join(port))
                port = 0;
        }
    }

    QStringList hostLog() const { return unicode(host.log()); }

    // Every participant says a line; each line reaches the host and every participant.
    bool everybodyHearsEverybody(const QString& tag) {
        QByteArrayList lines;
        for (auto& p : participants) {
            const QString text = tag + u" from "_qs + cp932::toUnicode(p->chat.myName());
            p->say(text);
            lines.append("[" + p->chat.myName() + "] : " + cp932::fromUnicode(text));
        }
        return waitUntil([&] {
            for (const QByteArray& line : lines) {
                if (!host.log().contains(line))
                    return false;
                for (const auto& p : participants)
                    if (!p->log().contains(line))
                        return false;
            }
            return true;
        });
    }

    // The host holds the participants' connections only, and every copy shows the roster of
    // the host and the participants again.
    bool faultyGone() const {
        if (host.chat.chatServer().connectionCount() != int(participants.size()))
            return false;
        const QStringList expected = QStringList{HostName} + Names;
        if (unicode(host.view.roster()) != expected)
            return false;
        for (const auto& p : participants)
            if (unicode(p->view.roster()) != expected ||
                expected.value(p->chat.myIndex()) != cp932::toUnicode(p->chat.myName()))
                return false;
        return true;
    }

    TempConfig config;
    ChatHarness host{HostName};
    quint16 port = 0;
    std::vector<std::unique_ptr<ChatHarness>> participants;
    QStringList reports;
};

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void aFaultyPeerLeavesTheChatWhole_data() {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QStringList>("hostLines");
        const QString joins = u"<こわれ> が参加します"_qs, leaves = u"<こわれ> 任意切断"_qs;
        QTest::newRow("closes mid-join") << Fault::ClosesMidJoin << QStringList{joins, leaves};
        // The reset may overtake the "j": then the host never took the peer in.
        QTest::newRow("resets mid-join") << Fault::ResetsMidJoin << QStringList{};
        QTest::newRow("killed mid-join") << Fault::KilledMidJoin << QStringList{joins, leaves};
        QTest::newRow("reset after the join")
            << Fault::ResetAfterJoin
            << QStringList{joins, u"Client Disconnect Error."_qs, u"Client Send Error."_qs, leaves};
        QTest::newRow("stops reading")
            << Fault::StopsReading << QStringList{joins, u"Client Send Error."_qs, leaves};
        QTest::newRow("no NUL past the limit")
            << Fault::EndlessMessage << QStringList{joins, u"Client Receive Error."_qs, leaves};
        QTest::newRow("a message past the limit with its NUL")
            << Fault::OversizedMessage << QStringList{joins, u"Client Receive Error."_qs, leaves};
    }
    void aFaultyPeerLeavesTheChatWhole() {
        QFETCH(Fault, fault);
        QFETCH(QStringList, hostLines);
        Chat chat;
        QVERIFY(chat.port);
        std::unique_ptr<RawPeer> faulty;
        std::unique_ptr<HeadlessProgram> program;
        QTemporaryDir programConfig;
        if (fault == Fault::KilledMidJoin) {
            program = std::make_unique<HeadlessProgram>(
                QStringList{u"--headless"_qs, u"--connect"_qs, u"127.0.0.1"_qs, u"--port"_qs,
                            QString::number(chat.port), u"--name"_qs, FaultyName},
                programConfig.path());
            QVERIFY(chat.host.waitForLog(hostLines.first()));
            ::kill(pid_t(program->process.processId()), SIGKILL);
        } else {
            faulty = RawPeer::connectTo(chat.port);
            QVERIFY(faulty && faulty->waitFor("v1")); // the host has taken the connection
            faulty->send(cp932::fromUnicode(u"j"_qs + FaultyName));
        }
        switch (fault) {
        case Fault::ClosesMidJoin:
            faulty->close();
            break;
        case Fault::ResetsMidJoin:
            faulty->reset();
            break;
        case Fault::KilledMidJoin:
            break;
        case Fault::ResetAfterJoin:
            QVERIFY(faulty->waitFor("y"));
            faulty->reset();
            // It leaves without a line sent to it first: nothing has to fail to find it gone.
            QVERIFY(waitUntil([&] { return chat.faultyGone(); }));
            break;
        case Fault::StopsReading: {
            QVERIFY(faulty->waitFor("y"));
            faulty->stopReading();
            faulty->tcp().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            // Chat lines go to every connection: what it does not read piles up at the host.
            const QString longLine = QString(60000, u'x');
            for (int i = 0; i < 200 && !chat.hostLog().contains(hostLines.at(1)); ++i) {
                chat.participants.front()->say(longLine);
                QVERIFY(chat.participants.front()->waitForLog(u"[あき] : "_qs + longLine));
            }
            break;
        }
        case Fault::EndlessMessage:
            QVERIFY(faulty->waitFor("y"));
            faulty->sendRaw("[" + QByteArray(65536, 'x'));
            break;
        case Fault::OversizedMessage:
            QVERIFY(faulty->waitFor("y"));
            faulty->send("[" + QByteArray(65536, 'x'));
            break;
        }
        // Every other fault ends the peer within rounds of lines at most.
        for (int round = 1; round <= 10 && !chat.faultyGone(); ++round)
            QVERIFY(chat.everybodyHearsEverybody(u"round %1"_qs.arg(round)));
        QVERIFY(waitUntil([&] { return chat.faultyGone(); }));
        QVERIFY2(inOrder(chat.hostLog(), hostLines), qPrintable(chat.hostLog().join(u'\n')));
        // A peer that the host took in has also been seen to go, by the host and by everybody.
        const QStringList cycle = {u"<こわれ> が参加します"_qs, u"<こわれ> 任意切断"_qs};
        QCOMPARE(inOrder(chat.hostLog(), cycle), chat.hostLog().contains(cycle.first()));
        for (const auto& p : chat.participants) {
            const QStringList log = p->takeLog();
            QCOMPARE(inOrder(log, {cycle.first() + u"。"_qs, cycle.last()}),
                     log.contains(cycle.first() + u"。"_qs));
        }
        QVERIFY(chat.everybodyHearsEverybody(u"still"_qs));
        QVERIFY(chat.host.chat.isHosting());
        QCOMPARE(chat.reports, QStringList());
    }

    void everyParticipantNoticesTheEndOfTheHost_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the stop command") << u"/quit"_qs;
        QTest::newRow("SIGTERM") << u"SIGTERM"_qs;
        QTest::newRow("SIGKILL") << u"SIGKILL"_qs;
    }
    void everyParticipantNoticesTheEndOfTheHost() {
        QFETCH(QString, ending);
        TempConfig config;
        HostProcess host(HostName);
        QVERIFY(host.started());
        std::vector<std::unique_ptr<ChatHarness>> participants;
        for (const QString& name : Names) {
            participants.push_back(std::make_unique<ChatHarness>(name));
            QVERIFY(participants.back()->join(host.port()));
        }
        QVERIFY(waitUntil([&] { return host.roster().size() == 4; }));
        if (ending == u"/quit"_qs)
            host.type(ending);
        else
            ::kill(pid_t(host.pid()), ending == u"SIGTERM"_qs ? SIGTERM : SIGKILL);
        for (auto& p : participants) {
            QVERIFY(p->waitForLog(u"サーバーとの接続が切れました"_qs));
            QVERIFY(waitUntil([&] { return p->chat.isIdle(); }));
            QCOMPARE(p->view.rosterCount(), 0);
        }
        const int status = host.program->waitForExit();
        if (ending != u"SIGKILL"_qs) {
            QCOMPARE(status, 0);
            QVERIFY(host.log().contains(u"サーバーを閉じました"_qs));
        }
        QCOMPARE(host.reports(), QStringList());
    }
};

QTEST_GUILESS_MAIN(FaultsTest)
#include "faults_test.moc"
