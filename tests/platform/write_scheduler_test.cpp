// The write scheduler's lists, with connections that write down what the scheduler asks of them:
// the connections with bytes queued are written oldest first, each once, also when one of them
// goes while it waits (from the front, the middle or the end); an answer is written as its read
// event ends, and only that read event's; an ending runs once, and none for a connection that
// went; the budget asks only the connections that are still there.
#include "platform/write_scheduler.h"
#include "tests/support/wait_for.h"

#include <QTest>

#include <chrono>
#include <map>
#include <memory>
#include <utility>

namespace {

// A connection as the scheduler sees it. One that goes is kept, so that any later call shows.
class Recorder final : public ScheduledConnection {
public:
    Recorder(QString name, QStringList& calls) : name_(std::move(name)), calls_(calls) {
        WriteScheduler::instance().adopt(*this);
    }
    ~Recorder() { leave(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void leave() {
        if (!std::exchange(gone_, true))
            WriteScheduler::instance().forget(*this);
    }

private:
    void writeQueued() override { calls_ << name_ + u" write"_qs; }
    void runEnding() override { calls_ << name_ + u" ending"_qs; }
    qsizetype countedBytes() const override { return 0; }
    // Every one holds a byte, on an address of its own, and its peer took nothing for long.
    qsizetype heldBytes() const override { return held_; }
    QByteArray peerAddress() const override { return name_.toLatin1(); }
    std::chrono::steady_clock::time_point lastTookAt() const override { return {}; }
    // Its byte goes with it: the total is within the budget again.
    void endOverBudget() override {
        calls_ << name_ + u" over budget"_qs;
        WriteScheduler::instance().receiveBytesChanged(-std::exchange(held_, 0));
    }

    QString name_;
    QStringList& calls_;
    qsizetype held_ = 1;
    bool gone_ = false;
};

// The connections of a row, named by letters, all there from its start; its steps make them act:
//   q X  X has bytes queued                a X  X's read event queues an answer for it
//   g X  X goes                            e X  X's read event queues nothing
//   n X  X is marked as ending             b    the total passes the budget by a byte
// then the passes of the event loop run until a last connection, queued after all, is written.
class Script {
public:
    explicit Script(const QString& letters) {
        for (const QChar letter : letters)
            connections[letter] = std::make_unique<Recorder>(QString(letter), calls);
    }

    bool run(const QStringList& steps) {
        for (const QString& step : steps)
            act(step.front(), step.back());
        Recorder last(u"last"_qs, calls);
        WriteScheduler::instance().queued(last, false);
        const bool written = waitUntil([&] { return calls.contains(u"last write"_qs); });
        calls.removeAll(u"last write"_qs);
        return written;
    }

    QStringList calls;

private:
    void act(QChar what, QChar who) {
        WriteScheduler& scheduler = WriteScheduler::instance();
        if (what == u'b')
            return passBudget();
        Recorder& x = *connections.at(who);
        if (what == u'q') {
            scheduler.queued(x, false);
        } else if (what == u'g') {
            x.leave();
        } else if (what == u'n') {
            scheduler.endLater(x);
        } else {
            const WriteScheduler::ReadScope scope(x);
            if (what == u'a')
                scheduler.queued(x, false);
        }
    }

    // The one byte over goes with the connection that the budget ends; the rest is taken back.
    static void passBudget() {
        WriteScheduler& scheduler = WriteScheduler::instance();
        scheduler.receiveBytesChanged(WriteScheduler::SendBudgetBytes + 1);
        scheduler.received();
        scheduler.receiveBytesChanged(-WriteScheduler::SendBudgetBytes);
    }

    std::map<QChar, std::unique_ptr<Recorder>> connections;
};

} // namespace

class WriteSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    void theListsKeepTheirOrderWhileConnectionsGo_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("calls");
        QTest::newRow("queued ones, oldest first")
            << QStringList{"q A", "q B", "q C"} << u"A write, B write, C write"_qs;
        QTest::newRow("queued twice, written once")
            << QStringList{"q A", "q B", "q A"} << u"A write, B write"_qs;
        QTest::newRow("the oldest goes") << QStringList{"q A", "q B", "g A"} << u"B write"_qs;
        QTest::newRow("one in the middle goes")
            << QStringList{"q A", "q B", "q C", "g B"} << u"A write, C write"_qs;
        QTest::newRow("the newest goes, another comes")
            << QStringList{"q A", "q B", "g B", "q C"} << u"A write, C write"_qs;
        QTest::newRow("an answer leaves before the others")
            << QStringList{"q B", "a A"} << u"A write, B write"_qs;
        QTest::newRow("an answer is written once") << QStringList{"a A", "e A"} << u"A write"_qs;
        QTest::newRow("no ending for one that went") << QStringList{"n A", "n B", "g A"} << u"B ending"_qs;
        QTest::newRow("the budget asks the ones still there")
            << QStringList{"g A", "g C", "b"} << u"B over budget"_qs;
    }
    void theListsKeepTheirOrderWhileConnectionsGo() {
        QFETCH(QStringList, steps);
        QFETCH(QString, calls);
        Script script(u"ABC"_qs);
        QVERIFY(script.run(steps));
        QCOMPARE(script.calls.join(u", "), calls);
    }
};

QTEST_GUILESS_MAIN(WriteSchedulerTest)
#include "write_scheduler_test.moc"
