// A long chat under churn, checked as a whole. A few hundred participants of this process join a
// headless host program, chat, go away and come back, leave (some right after a last line), get
// kicked and join again, at random, round after round. After every round: the host's roster
// holds exactly the participants in the chat, in the order they joined, with the away marks of
// those away; every participant's roster equals it item for item and its own index names its own
// entry; every chat line reached, once, every participant that was in the chat when it was sent
// and stayed, and the host's log. The host's resident memory at the end is within 10% of what it
// was after the warm-up, at the same number of participants.
//
// The seed is printed; MIRURIN_SOAK_SEED=<seed> makes the same choices again.
#include "host_process.h"

#include "platform/app_error.h"
#include "platform/cp932.h"
#include "tests/support/chat_harness.h"
#include "tests/support/temp_config.h"
#include "tests/support/wait_for.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int Participants = 250;
constexpr int WarmUpRounds = 5;
constexpr int Rounds = 100;
// Chances per participant and round, in percent.
constexpr int LeaveChance = 3;
constexpr int LastWordChance = 1; // a line, then leaving at once
constexpr int AwayChance = 4;
constexpr int LineChance = 6;
constexpr int RejoinChance = 50;
constexpr int KicksPerRound = 2;
// Joins at once when everybody comes in: the host listens with a backlog of 5, and on a busy
// machine a storm of hundreds of connects turns into SYN retries that back off for many seconds.
constexpr int JoinWave = 25;
// A round settles within this time or the chat has stalled.
constexpr int SettleMs = 60000;
// While a round has not settled, the host says a line this often.
constexpr int NudgeMs = 1000;

const QString HostName = u"ホスト"_qs;
const QString Away = u" (away)"_qs;

struct Member {
    QString name;
    std::unique_ptr<ChatHarness> copy;
    bool in = false; // in the chat once settled
    bool away = false;
    // Chat lines seen in the log, counted.
    QHash<QByteArray, int> lines;
    qsizetype scanned = 0;

    int seen(const QByteArray& line) {
        for (; scanned < copy->log().size(); ++scanned)
            ++lines[copy->log().at(scanned)];
        return lines.value(line);
    }
};

enum class Act { Nothing, Join, Leave, LastWord, Away, Say };

// A chat line and who must see it.
struct Line {
    QByteArray text; // as every log shows it
    std::vector<Member*> receivers;
    // Sent right before its sender leaves. With input still unread the system resets the
    // connection, and a reset drops what the host had not read yet: such a line must reach
    // everybody only once it has reached the host.
    bool lastWord = false;
};

class Soak {
public:
    Soak() : seed(chooseSeed()), random(seed) {
        qInfo("soak seed %u (MIRURIN_SOAK_SEED=%u replays it)", seed, seed);
        app_error::setReporter([this](const QString& text) { reports.append(text); });
        for (int i = 0; i < Participants; ++i) {
            auto member = std::make_unique<Member>();
            member->name = u"参加者%1"_qs.arg(i, 3, 10, QChar(u'0'));
            member->copy = std::make_unique<ChatHarness>(member->name);
            byName.insert(member->name, member.get());
            members.push_back(std::move(member));
        }
    }

    // Everybody out joins, a wave at a time, and the chat settles.
    void everyoneJoins() {
        int joining = 0;
        for (auto& m : members) {
            if (m->in)
                continue;
            join(*m);
            if (++joining % JoinWave == 0)
                settle();
            if (QTest::currentTestFailed())
                return;
        }
        settle();
    }

    void round() {
        ++roundNumber;
        kick();
        settle();
        if (QTest::currentTestFailed())
            return;
        std::vector<std::pair<Member*, Act>> plan;
        for (auto& m : members)
            plan.emplace_back(m.get(), m->in ? pick() : chance(RejoinChance) ? Act::Join : Act::Nothing);
        std::shuffle(plan.begin(), plan.end(), random);
        receivers.clear();
        for (const auto& [m, act] : plan)
            if (m->in && act != Act::Leave && act != Act::LastWord)
                receivers.push_back(m);
        for (const auto& [m, act] : plan)
            run(*m, act);
        if (chance(20)) {
            hostAway = !hostAway;
            host.type(hostAway ? u"/away"_qs : u"/back"_qs);
        }
        hostSays();
        settle();
    }

    std::uint32_t seed;
    std::mt19937 random;
    TempConfig config;
    HostProcess host{HostName};
    std::vector<std::unique_ptr<Member>> members;
    QHash<QString, Member*> byName;
    QStringList reports;
    int roundNumber = 0;
    int lineCount = 0, joins = 0, leaves = 0, kicks = 0, awayChanges = 0;
    qint64 deliveries = 0;
    int lostLastWords = 0;

private:
    static std::uint32_t chooseSeed() {
        bool given = false;
        const std::uint32_t seed = qEnvironmentVariable("MIRURIN_SOAK_SEED").toUInt(&given);
        return given ? seed : std::random_device{}();
    }

    bool chance(int percent) { return int(random() % 100) < percent; }

    void join(Member& m) {
        m.copy->connect(host.port());
        m.in = true; // a copy in the background joins away: its "y" sends its "w"
        ++joins;
    }

    void leave(Member& m) {
        m.copy->chat.mmDisconnectClick();
        m.in = false;
        ++leaves;
    }

    Act pick() {
        int dice = int(random() % 100);
        for (const auto& [act, percent] : {std::pair{Act::Leave, LeaveChance},
                                           {Act::LastWord, LastWordChance},
                                           {Act::Away, AwayChance},
                                           {Act::Say, LineChance}})
            if (dice < percent)
                return act;
            else
                dice -= percent;
        return Act::Nothing;
    }

    void run(Member& m, Act act) {
        switch (act) {
        case Act::Nothing:
            break;
        case Act::Join:
            join(m);
            break;
        case Act::LastWord:
            say(m, true);
            [[fallthrough]];
        case Act::Leave:
            leave(m);
            break;
        case Act::Away:
            m.away = !m.away;
            m.copy->chat.WMActivateApp(!m.away);
            ++awayChanges;
            break;
        case Act::Say:
            say(m);
            break;
        }
    }

    void say(Member& m, bool lastWord = false) {
        const QString text = u"r%1 #%2 から"_qs.arg(roundNumber).arg(++lineCount);
        m.copy->say(text);
        expect(u"[%1] : %2"_qs.arg(m.name, text), lastWord);
    }

    void hostSays() {
        const QString text = u"r%1 #%2 ホストから"_qs.arg(roundNumber).arg(++lineCount);
        host.type(text);
        expect(u"[%1] : %2"_qs.arg(HostName, text));
    }

    // The line must reach every participant that was in the chat when the round began and
    // stays in it; participants that join meanwhile may see it or not.
    void expect(const QString& line, bool lastWord = false) {
        pending.push_back({cp932::fromUnicode(line), receivers, lastWord});
    }

    // Kicks by the index of the settled roster, highest first, so that no kick moves the index
    // of one still to come.
    void kick() {
        std::vector<Member*> in;
        for (auto& m : members)
            if (m->in)
                in.push_back(m.get());
        std::vector<std::pair<qsizetype, Member*>> chosen;
        for (int k = 0; k < KicksPerRound && !in.empty(); ++k) {
            const auto pick = in.begin() + std::ptrdiff_t(random() % in.size());
            chosen.emplace_back(indexAtHost(**pick), *pick);
            in.erase(pick);
        }
        std::sort(chosen.rbegin(), chosen.rend());
        for (const auto& [index, m] : chosen) {
            QVERIFY2(index > 0, qPrintable(m->name));
            host.type(u"/kick %1"_qs.arg(index));
            m->in = false;
            ++kicks;
        }
        receivers = in;
    }

    qsizetype indexAtHost(const Member& m) {
        const QStringList& roster = host.roster();
        for (qsizetype i = 0; i < roster.size(); ++i)
            if (withoutMark(roster.at(i)) == m.name)
                return i;
        return -1;
    }

    Member* byItem(const QString& item) { return byName.value(withoutMark(item)); }

    // Waits until the round has come to its end. A connection that its participant's close
    // reset leaves the host's roster only when a send to it fails: while the chat is not there
    // yet, the host says something now and then, as a chat would.
    void settle() {
        QDeadlineTimer deadline(SettleMs);
        while (!waitUntil([this] { return problem().isEmpty(); }, NudgeMs) && !deadline.hasExpired())
            hostSays();
        QVERIFY2(problem().isEmpty(),
                 qPrintable(u"round %1 (seed %2): %3"_qs.arg(roundNumber).arg(seed).arg(problem())));
        previousOrder = host.roster();
        previousNames.clear();
        for (const QString& item : previousOrder)
            previousNames.insert(withoutMark(item));
        for (const Line& l : pending) {
            if (l.lastWord && !host.log().contains(cp932::toUnicode(l.text))) {
                ++lostLastWords;
                continue;
            }
            for (Member* m : l.receivers)
                QVERIFY2(m->seen(l.text) == 1, qPrintable(m->name + u" saw a line twice"_qs));
            deliveries += qint64(l.receivers.size());
        }
        pending.clear();
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(u'\n')));
        QVERIFY2(host.reports().isEmpty(), qPrintable(host.reports().join(u'\n')));
    }

    static QString withoutMark(QString item) {
        if (item.endsWith(Away))
            item.chop(Away.size());
        return item;
    }

    // What still keeps the chat from the state that this round must end in; empty once it is there.
    QString problem() {
        const QStringList roster = host.roster();
        int in = 0;
        for (auto& m : members)
            in += m->in;
        if (roster.size() != 1 + in)
            return u"the host's roster has %1 items for %2 participants"_qs.arg(roster.size()).arg(in);
        if (roster.first() != (hostAway ? HostName + Away : HostName))
            return u"the host's own item is %1"_qs.arg(roster.first());
        QStringList stayed;
        for (const QString& item : roster.mid(1)) {
            Member* m = byItem(item);
            if (!m || !m->in)
                return u"%1 is in the host's roster"_qs.arg(item);
            if (item != (m->away ? m->name + Away : m->name))
                return u"the host shows %1 for %2"_qs.arg(item, m->name);
            if (previousNames.contains(m->name))
                stayed.append(m->name);
        }
        QStringList before;
        for (const QString& item : previousOrder)
            if (stayed.contains(withoutMark(item)))
                before.append(withoutMark(item));
        if (before != stayed)
            return u"the host's roster changed the order of those who stayed"_qs;
        QByteArrayList items;
        for (const QString& item : roster)
            items.append(cp932::fromUnicode(item));
        for (auto& m : members) {
            TChatWindow& chat = m->copy->chat;
            if (!m->in) {
                if (!chat.isIdle() || m->copy->view.rosterCount() != 0)
                    return u"%1 is still in the chat"_qs.arg(m->name);
                continue;
            }
            if (m->copy->view.roster() != items)
                return u"%1's roster differs from the host's"_qs.arg(m->name);
            if (withoutMark(roster.value(chat.myIndex())) != m->name)
                return u"%1's own index %2 names someone else"_qs.arg(m->name).arg(chat.myIndex());
        }
        for (const Line& l : pending) {
            const QString text = cp932::toUnicode(l.text);
            if (!host.log().contains(text)) {
                if (l.lastWord)
                    continue;
                return u"the host has not logged %1"_qs.arg(text);
            }
            for (Member* m : l.receivers)
                if (m->seen(l.text) == 0)
                    return u"%1 has not seen %2"_qs.arg(m->name, text);
        }
        return {};
    }

    bool hostAway = false;
    std::vector<Member*> receivers;
    std::vector<Line> pending;
    QStringList previousOrder;
    QSet<QString> previousNames;
};

} // namespace

class SoakTest : public QObject {
    Q_OBJECT
private slots:
    void rostersLinesAndMemoryHoldUnderChurn() {
        Soak soak;
        QVERIFY(soak.host.started());
        soak.everyoneJoins();
        for (int i = 0; i < WarmUpRounds && !QTest::currentTestFailed(); ++i)
            soak.round();
        if (!QTest::currentTestFailed())
            soak.everyoneJoins();
        const qint64 warm = soak.host.residentKiB();
        for (int i = 0; i < Rounds && !QTest::currentTestFailed(); ++i)
            soak.round();
        if (!QTest::currentTestFailed())
            soak.everyoneJoins();
        if (QTest::currentTestFailed())
            return;
        const qint64 end = soak.host.residentKiB();
        qInfo("%d participants, %d rounds: %d joins, %d leaves, %d kicks, %d away changes, %d chat lines "
              "checked at %lld receivers (%d last words lost to a reset); host memory %lld KiB after the "
              "warm-up, %lld KiB at the end",
              Participants, soak.roundNumber, soak.joins, soak.leaves, soak.kicks, soak.awayChanges,
              soak.lineCount, soak.deliveries, soak.lostLastWords, warm, end);
        QVERIFY(warm > 0 && end > 0);
        // The host ends as on SIGTERM, with its exit status and its own leak check, and every
        // participant notices.
        ::kill(pid_t(soak.host.pid()), SIGTERM);
        QCOMPARE(soak.host.program->waitForExit(), 0);
        for (auto& m : soak.members)
            QVERIFY(m->copy->waitForLog(u"サーバーとの接続が切れました"_qs));
#if defined(__SANITIZE_ADDRESS__)
        qInfo("memory not compared: the address sanitizer keeps freed memory in quarantine");
#else
        QVERIFY2(end <= warm + warm / 10,
                 qPrintable(u"%1 KiB after the warm-up, %2 KiB at the end"_qs.arg(warm).arg(end)));
#endif
    }
};

QTEST_GUILESS_MAIN(SoakTest)
#include "soak_test.moc"
