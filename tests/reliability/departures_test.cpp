// How a connection ends while the host is busy, seen by every copy. A peer that has stopped
// reading (its kernel buffers full, its queue at the host just under its limit) is pushed over
// the limit by a broadcast: a departure, an away mark, or its own join. The send only marks it;
// its departure follows the broadcast, so that every index sent means the roster as it was when
// the broadcast began and every copy keeps the host's roster and marks. A kicked peer that
// reads nothing is gone within the kick's deadline, its "d" sent once. Everybody but two leaving
// at once leaves the two with the host's roster: every "d" named the right entry.
#include "platform/app_error.h"
#include "platform/connection.h"
#include "platform/cp932.h"
#include "tests/support/chat_harness.h"
#include "tests/support/descriptor_peer.h"
#include "tests/support/stalled_peer.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

enum class Push { Departure, Away, OwnJoin };

const QString StalledName = u"とまり"_qs;

QStringList unicode(const QByteArrayList& items) {
    QStringList texts;
    for (const QByteArray& item : items)
        texts.append(cp932::toUnicode(item));
    return texts;
}

// A host, a stalled peer that connected first, and participants A, D, C of this process.
class BusyHost {
public:
    BusyHost() {
        app_error::setReporter([this](const QString& text) { reports.append(text); });
        port = host.host();
    }

    // Connects the stalled peer, the host's first connection; it sends "j" when joined is set.
    bool connectStalled(bool joined) {
        stalled = std::make_unique<StalledPeer>(port);
        if (!stalled->isConnected() ||
            !waitUntil([&] { return host.chat.chatServer().connectionCount() == 1; }))
            return false;
        if (!stalled->holdHostSendBuffer())
            return false;
        if (joined)
            stalled->send(cp932::fromUnicode(u"j"_qs + StalledName));
        return !joined || host.waitForLog(u"<"_qs + StalledName + u"> が参加します"_qs);
    }

    bool joinParticipants(const QStringList& names) {
        for (const QString& name : names) {
            participants.push_back(std::make_unique<ChatHarness>(name));
            if (!participants.back()->join(port))
                return false;
        }
        return true;
    }

    Connection& stalledConnection() { return *host.chat.chatServer().connection(0); }

    // The host's chat lines fill the kernel's buffers for the stalled peer until the host's own
    // queue for it holds more than the kernel can take for it at most: from then on that queue
    // never empties, however the kernel moves what it holds.
    template <typename NextLine> bool stallKernel(NextLine nextLine) {
        Connection& c = stalledConnection();
        const qint64 capacity = stalled->kernelCapacity();
        for (int i = 0; i < 400 && capacity > 0; ++i) {
            if (c.queuedBytes() > capacity)
                return true;
            if (!say(nextLine()))
                return false;
        }
        return false;
    }
    bool stallKernel() {
        return stallKernel([] { return QString(50000, u'x'); });
    }

    // Then its queue to one byte under the limit: the next message of two bytes or more passes it.
    // The kernels can still take a few kilobytes after the queue first gets there (acknowledgements
    // and window updates on their way: about 4 KB within 100 ms, measured), and the message
    // would then fit: the queue is topped up again until it stays there.
    bool fillStalledQueue() {
        // Each top-up leaves the kernels less room; a handful of rounds has always been enough.
        constexpr int TopUpRounds = 20;
        if (!stallKernel())
            return false;
        const Connection& c = stalledConnection();
        for (int round = 0; round < TopUpRounds; ++round) {
            if (!topUpStalledQueue())
                return false;
            if (!waitUntil([&] { return c.queuedBytes() != Connection::SendQueueLimit - 1; }, AbsenceWaitMs))
                return c.isOpen();
        }
        return false;
    }
    bool topUpStalledQueue() {
        Connection& c = stalledConnection();
        const qsizetype prefix = ("[" + host.chat.myName() + "] : ").size();
        for (qsizetype need = Connection::SendQueueLimit - 1 - c.queuedBytes(); need > 0;
             need = Connection::SendQueueLimit - 1 - c.queuedBytes()) {
            const qsizetype message = need > 60000 ? 50000 : need;
            if (message < prefix + 2 || !say(QString(message - prefix - 1, u'y')))
                return false;
        }
        return c.isOpen() && c.queuedBytes() == Connection::SendQueueLimit - 1;
    }

    // A chat line of the host, and the participants have read it and everything before.
    bool say(const QString& text) {
        host.say(text);
        const QByteArray line = "[" + host.chat.myName() + "] : " + cp932::fromUnicode(text);
        return waitUntil([&] {
            for (const auto& p : participants)
                if (!p->log().contains(line))
                    return false;
            return true;
        });
    }

    // Every participant shows the host's roster item for item, marks included, and its own
    // index names itself.
    bool rostersAgree() const {
        const QStringList expected = unicode(host.view.roster());
        for (const auto& p : participants) {
            if (!p->chat.isJoined() || unicode(p->view.roster()) != expected)
                return false;
            if (!expected.value(p->chat.myIndex()).startsWith(cp932::toUnicode(p->chat.myName())))
                return false;
        }
        return true;
    }

    ChatHarness& participant(const QString& name) {
        for (const auto& p : participants)
            if (p->chat.myName() == cp932::fromUnicode(name))
                return *p;
        return *participants.front();
    }

    TempConfig config;
    ChatHarness host{u"ホスト"_qs};
    quint16 port = 0;
    std::unique_ptr<StalledPeer> stalled;
    std::vector<std::unique_ptr<ChatHarness>> participants;
    QStringList reports;
};

} // namespace

class DeparturesTest : public QObject {
    Q_OBJECT
private slots:
    void aBroadcastThatPassesAStalledPeersLimitKeepsEveryRoster_data() {
        QTest::addColumn<Push>("push");
        QTest::addColumn<QStringList>("roster"); // the host's afterwards
        QTest::newRow("a departure") << Push::Departure << QStringList{u"ホスト"_qs, u"A"_qs, u"C"_qs};
        QTest::newRow("an away mark")
            << Push::Away << QStringList{u"ホスト"_qs, u"A (away)"_qs, u"D"_qs, u"C"_qs};
        // Its own join sequence is what it asked for: it joins, and goes when more piles up.
        QTest::newRow("its own join") << Push::OwnJoin
                                      << QStringList{u"ホスト"_qs, u"A"_qs, u"D"_qs, u"C"_qs, StalledName};
    }
    void aBroadcastThatPassesAStalledPeersLimitKeepsEveryRoster() {
        QFETCH(Push, push);
        QFETCH(QStringList, roster);
        BusyHost chat;
        QVERIFY(chat.port);
        // Roster: host, the stalled peer (index 1, first in every loop), A, D, C.
        QVERIFY(chat.connectStalled(push != Push::OwnJoin));
        QVERIFY(chat.joinParticipants({u"A"_qs, u"D"_qs, u"C"_qs}));
        QVERIFY(chat.fillStalledQueue());
        switch (push) {
        case Push::Departure:
            chat.participant(u"D"_qs).chat.mmDisconnectClick();
            chat.participants.erase(chat.participants.begin() + 1);
            break;
        case Push::Away:
            chat.participant(u"A"_qs).chat.WMActivateApp(false);
            break;
        case Push::OwnJoin:
            chat.stalled->send(cp932::fromUnicode(u"j"_qs + StalledName));
            break;
        }
        QVERIFY(waitUntil([&] { return unicode(chat.host.view.roster()) == roster; }));
        QVERIFY(chat.say(u"marker"_qs)); // everything the host sent before has been handled
        QVERIFY(chat.rostersAgree());
        // A stalled peer that joined goes as soon as more than its limit piles up behind it.
        const int remaining = int(roster.size()) - (push == Push::OwnJoin ? 1 : 0);
        for (int i = 0; i < 50 && chat.host.chat.users().Count() != remaining; ++i)
            QVERIFY(chat.say(QString(20000, u'z')));
        QVERIFY(waitUntil([&] { return chat.host.chat.users().Count() == remaining; }));
        QVERIFY(chat.say(u"after"_qs));
        QVERIFY(chat.rostersAgree());
        for (const auto& p : chat.participants)
            QVERIFY(!p->takeLog().contains(u"サーバーから接続を拒否されました。"_qs));
        QCOMPARE(chat.reports, QStringList());
    }

    void aKickedPeerThatReadsNothingIsGoneWithinTheDeadline() {
        BusyHost chat;
        QVERIFY(chat.port);
        QVERIFY(chat.connectStalled(true));
        QVERIFY(chat.joinParticipants({u"A"_qs}));
        // Its queue stays far under the limit: only the deadline can end it.
        QVERIFY(chat.stallKernel());
        QVERIFY(chat.stalledConnection().queuedBytes() < Connection::SendQueueLimit / 4);
        chat.host.select(1);
        chat.host.chat.pmKickUserClick();
        const QStringList alone = {u"ホスト"_qs, u"A"_qs};
        QVERIFY(waitUntil([&] { return unicode(chat.host.view.roster()) == alone; },
                          Connection::KickDeadlineMs + 3000));
        QVERIFY(chat.host.waitForLog(u"Client Send Error."_qs));
        QVERIFY(chat.say(u"marker"_qs));
        QVERIFY(chat.rostersAgree());
        const QString leave = u"<"_qs + StalledName + u"> 任意切断"_qs;
        QCOMPARE(chat.participant(u"A"_qs).takeLog().count(leave), 1);
        QVERIFY(waitUntil([&] { return chat.host.chat.chatServer().connectionCount() == 1; }));
        QCOMPARE(chat.reports, QStringList());
    }

    // A peer cut off for a full queue gets whole messages or nothing: the rest of a message it
    // has part of is dropped, and nothing follows it, not even its own departure's "d". The
    // kernel holds part of a line when the peer stalls; the peer then takes everything the kernel
    // held, so that a last write at the close would find room; the host's lines, said while the
    // event loop does not run, push its queue over the limit before the host writes again.
    void aPeerCutOffForAFullQueueGetsNoTornMessage() {
        BusyHost chat;
        QVERIFY(chat.port);
        QVERIFY(chat.connectStalled(true));
        QVERIFY(chat.joinParticipants({u"A"_qs}));
        constexpr int LineFill = 49997; // lines of about 50,000 bytes: a few pass the limit
        int said = 0;
        const auto line = [&] { return u"%1 "_qs.arg(++said) + QString(LineFill, u'x'); };
        QVERIFY(chat.stallKernel(line));
        QVERIFY(chat.stalled->drain());
        Connection& c = chat.stalledConnection();
        while (c.isOpen())
            chat.host.say(line());
        QVERIFY(chat.host.waitForLog(u"<"_qs + StalledName + u"> 任意切断"_qs));
        QByteArrayList messages = (chat.stalled->received() + chat.stalled->readToEnd()).split('\0');
        const QByteArray tail = messages.takeLast(); // the part of a message, if any, after the last NUL
        const QByteArrayList before{"v1", "a" + chat.host.chat.myName(),
                                    "a" + cp932::fromUnicode(StalledName), "y", "jA"};
        QCOMPARE(messages.mid(0, before.size()), before);
        const auto whole = [&](qsizetype number) {
            return "[" + chat.host.chat.myName() + "] : " + QByteArray::number(number) + " " +
                   QByteArray(LineFill, 'x');
        };
        for (qsizetype i = before.size(); i < messages.size(); ++i)
            QCOMPARE(messages.at(i), whole(i - before.size() + 1));
        QVERIFY2(whole(messages.size() - before.size() + 1).startsWith(tail), tail.right(40).constData());
        QCOMPARE(chat.reports, QStringList());
    }

    // Between a first and a last participant, 40 connections (one of them with two entries) end
    // in one go, so that the host handles their departures one after another in the same passes
    // and every index in between moves many times.
    void everybodyLeavingAtOnceLeavesTheOthersWithTheHostsRoster() {
        TempConfig config;
        app_error::setReporter([](const QString& text) { QFAIL(qPrintable(text)); });
        ChatHarness host(u"ホスト"_qs), first(u"最初"_qs), last(u"最後"_qs);
        const quint16 port = host.host();
        QVERIFY(port);
        QVERIFY(first.join(port));
        // Peers that join with the names given and later end their sending side at once: what
        // they are sent stays unread, so that the host sees their end (a FIN) and nothing else.
        std::vector<DescriptorPeer> leaving;
        const auto join = [&](const QByteArray& name) {
            const QByteArray message = "j" + name;
            return leaving.back().send(message) == message.size() + 1;
        };
        for (int i = 0; i < 40; ++i) {
            leaving.push_back(DescriptorPeer::connectTo(port));
            QVERIFY(leaving.back().isOpen());
            QVERIFY(join("p" + QByteArray::number(i)));
            if (i == 20)
                QVERIFY(join("p20again"));
            // One at a time: the listening backlog is short.
            QVERIFY(waitUntil([&] { return host.chat.users().Count() == 2 + i + 1 + (i >= 20 ? 1 : 0); }));
        }
        QVERIFY(last.join(port));
        QVERIFY(waitUntil([&] { return first.view.roster().size() == host.chat.users().Count(); }));
        for (DescriptorPeer& peer : leaving)
            peer.shutdownWrite();
        const QStringList remaining = {u"ホスト"_qs, u"最初"_qs, u"最後"_qs};
        QVERIFY(waitUntil([&] { return unicode(host.view.roster()) == remaining; }));
        last.say(u"marker"_qs);
        QVERIFY(first.waitForLog(u"[最後] : marker"_qs));
        QCOMPARE(unicode(first.view.roster()), remaining);
        QCOMPARE(unicode(last.view.roster()), remaining);
        QCOMPARE(first.chat.myIndex(), 1);
        QCOMPARE(last.chat.myIndex(), 2);
        QCOMPARE(host.takeLog().filter(u"> 任意切断"_qs).size(), 41);
    }
};

QTEST_GUILESS_MAIN(DeparturesTest)
#include "departures_test.moc"
