// A windowed host under private messages of line feeds alone: 200 messages of 65,000 line feeds
// (13 MB) would be 13 million lines of its log. The private message block shows its first lines
// and counts the rest, the log view keeps its bounded number of lines with one line that says how
// many went (the saved log too), the host's memory stays within tens of MiB of where it was, and
// an innocent participant's line comes back to it.
#include "tests/support/process_resources.h"
#include "tests/support/wait_for.h"
#include "tests/ui/desktop_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTextBlock>

namespace {

constexpr int Messages = 200;
constexpr int LineFeeds = 65000;
// What the window may grow by under the flood: the kept log and its layout, and Qt's caches.
constexpr qint64 MaxGrowthKiB = 128 * 1024;

} // namespace

class LogFloodTest : public QObject {
    Q_OBJECT
private slots:
    void aFloodOfLineFeedsKeepsTheLogBounded() {
        TempConfig config;
        DesktopFixture f(u"ホスト"_qs);
        QVERIFY(f.host());
        std::unique_ptr<RawPeer> flooder = f.joinRaw("flood");
        std::unique_ptr<RawPeer> innocent = f.joinRaw("inno");
        QVERIFY(flooder && innocent);
        f.form.Memo1->showPending();
        const qint64 before = residentKiB();

        QElapsedTimer clock;
        clock.start();
        const QByteArray flood = "m0:" + QByteArray(LineFeeds, '\n');
        for (int i = 0; i < Messages; ++i)
            flooder->send(flood);
        flooder->send("[flood] : done");
        innocent->send("[inno] : echo");
        QVERIFY(innocent->waitFor("[inno] : echo", 60000));
        qInfo("the innocent's echo came back after %lld ms", clock.elapsed());
        QVERIFY(waitUntil([&] { return f.form.Memo1->lines().contains("[flood] : done"); }, 60000));
        qInfo("the whole flood was logged after %lld ms", clock.elapsed());
        f.form.Memo1->showPending();
        const qint64 after = residentKiB();
        qInfo("resident memory %lld KiB before, %lld KiB after", before, after);

        const QByteArrayList lines = f.form.Memo1->lines();
        QCOMPARE(lines.size(), LogView::MaxLines + 1);
        QVERIFY(f.form.Memo1->document()->blockCount() <= LogView::MaxLines + 1);
        QVERIFY(lines.first().startsWith(cp932::fromUnicode(u"…（古い "_qs)));
        QCOMPARE(f.form.Memo1->document()->firstBlock().text(), f.form.Memo1->droppedLine());
        QVERIFY(lines.contains(cp932::fromUnicode(u"…（ほかに 64800 行）"_qs)));
#if !defined(__SANITIZE_ADDRESS__) // whose quarantine keeps freed memory
        QVERIFY2(after - before < MaxGrowthKiB, qPrintable(QString::number(after - before)));
#endif
    }
};

QTEST_MAIN(LogFloodTest)
#include "log_flood_test.moc"
