// The console program's writer on the two kinds of stream it meets, in one pass of the event loop
// that logs far past the writer's bound: a regular file gets every line, in order, even one longer
// than the whole bound; a pipe whose reader lags loses log lines but never a line the user asked
// for, and once read says how many it lost, which with the lines that came make every line written.
#include "app/console_output.h"
#include "tests/support/wait_for.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Far past the writer's bound (256 KiB) and a pipe's own buffer.
constexpr int FloodLines = 200;
constexpr int FloodLineBytes = 8 * 1024;
constexpr qsizetype LongerThanTheBound = 300 * 1024;

// The roster that /who asked for, longer than the room a full queue has left.
constexpr int RosterEntries = 300;

QByteArray rosterLine(int entry) {
    return QByteArray::number(entry).rightJustified(5, ' ') + "  " + QByteArray(100, 'n');
}

QByteArray floodLine(int i) {
    return "[peer] : " + QByteArray::number(i).rightJustified(3, '0') + ' ' + QByteArray(FloodLineBytes, 'x');
}

// A pipe that only the test reads, and only when it says so.
class Pipe {
public:
    Pipe() {
#ifdef _WIN32
        ok = ::_pipe(ends, 64 * 1024, _O_BINARY | _O_NOINHERIT) == 0;
#else
        ok = ::pipe2(ends, O_CLOEXEC) == 0 && ::fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0;
#endif
    }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0)
                ::close(end);
    }
    bool isOpen() const {
        return ok;
    }
    int writeEnd() const {
        return ends[1];
    }

    // Reads what has come, while the event loop runs, until text is among it.
    bool readUntil(const QByteArray& text) {
        return waitUntil(
            [&] {
                readAvailable();
                return received.contains(text);
            },
            10000);
    }
    QByteArray received;

private:
    void readAvailable() {
        char buffer[65536];
#ifdef _WIN32
        // Only what is there: a read of an empty pipe would wait for the writer.
        DWORD available = 0;
        const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(ends[0]));
        while (::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            const int n = ::_read(ends[0], buffer, unsigned(qMin<DWORD>(available, sizeof buffer)));
            if (n <= 0)
                return;
            received.append(buffer, n);
        }
#else
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
#endif
    }

    int ends[2] = {-1, -1};
    bool ok = false;
};

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ConsoleWriterTest : public QObject {
    Q_OBJECT
private slots:
    void aFileGetsEveryLine_data() {
        QTest::addColumn<QByteArrayList>("lines");
        QByteArrayList flood;
        for (int i = 0; i < FloodLines; ++i)
            flood.append(floodLine(i));
        QTest::newRow("a flood") << flood;
        QTest::newRow("a line longer than the bound")
            << QByteArrayList{"before", "[peer] : " + QByteArray(LongerThanTheBound, 'y'), "after"};
    }
    void aFileGetsEveryLine() {
        QFETCH(QByteArrayList, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"host.log"_qs);
        FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        QVERIFY(file);
        {
            ConsoleWriter writer(fileno(file));
            for (const QByteArray& line : std::as_const(lines))
                writer.writeLine(line); // in one pass, as a read of many chat lines logs them
            writer.writeLine("marker");
            QVERIFY(waitUntil([&] { return fileText(path).endsWith("marker\n"); }));
        }
        std::fclose(file);
        QCOMPARE(fileText(path), lines.join('\n') + "\nmarker\n");
    }

    void aPipeThatLagsLosesLinesAndSaysHowMany() {
        Pipe pipe;
        QVERIFY(pipe.isOpen());
        ConsoleWriter writer(pipe.writeEnd());
        for (int i = 0; i < FloodLines; ++i) {
            writer.writeLine(floodLine(i));
            if (i == FloodLines / 2)
                for (int entry = 0; entry < RosterEntries; ++entry)
                    writer.writeLine(rosterLine(entry), ConsoleWriter::Kind::Asked);
        }
        QVERIFY(pipe.readUntil(" 行を省略しました\n"));
        writer.writeLine("after");
        QVERIFY(pipe.readUntil("after\n"));

        const QByteArrayList received = pipe.received.split('\n');
        for (int entry = 0; entry < RosterEntries; ++entry)
            QVERIFY2(received.contains(rosterLine(entry)), rosterLine(entry).constData());
        int kept = 0;
        int dropped = 0;
        const QByteArray omittedPrefix = u"… "_qs.toUtf8();
        for (const QByteArray& line : received) {
            if (line.startsWith("[peer] : ")) {
                // Whole lines only: a line is there with all its text or not at all.
                QVERIFY2(line == floodLine(line.mid(9, 3).toInt()), line.left(40).constData());
                ++kept;
            } else if (line.startsWith(omittedPrefix)) {
                QCOMPARE(dropped, 0); // said once
                dropped = line.mid(omittedPrefix.size()).split(' ').value(0).toInt();
            }
        }
        QVERIFY(dropped > 0);
        QCOMPARE(kept + dropped, FloodLines);
    }
};

QTEST_GUILESS_MAIN(ConsoleWriterTest)
#include "console_writer_test.moc"
