// The console on Windows. A pipe or a console cannot be written without blocking there, so a
// thread of its own writes while the program goes on: the program only appends to the bounded
// queue. As on POSIX systems, a pipe whose reader lags loses what does not fit, while a file or a
// console gets every line: the program waits for the thread to take a full queue. A console gets
// its text in UTF-16 through WriteConsoleW, shown right whatever its code page; a pipe or a file
// gets UTF-8 bytes.
#include "console_output.h"

#include <QString>

#include <condition_variable>
#include <io.h>
#include <mutex>
#include <thread>
#include <windows.h>

namespace {

// What a console reader may fall behind by before lines are dropped: a few thousand lines of a
// busy chat, enough for a terminal that scrolls or a pager that waits, small beside the chat's own.
constexpr qsizetype QueueLimit = 256 * 1024;
// How long the end of the program waits for a slow reader to take the last lines.
constexpr int ExitWaitMs = 1000;

bool isConsole(HANDLE stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(stream, &mode);
}

// A file on a disk or a character device (a console, NUL) keeps a log whole; a pipe or a socket,
// whose reader may never read, does not.
bool keepsEveryLine(HANDLE stream) {
    const DWORD type = ::GetFileType(stream);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR;
}

// Writes everything, waiting as long as the reader takes; false when the reader has gone.
bool writeAll(HANDLE stream, bool console, const QByteArray& utf8) {
    if (console) {
        const QString text = QString::fromUtf8(utf8);
        const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
        for (qsizetype at = 0; at < text.size();) {
            DWORD written = 0;
            if (!::WriteConsoleW(stream, wide + at, DWORD(text.size() - at), &written, nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }
    for (qsizetype at = 0; at < utf8.size();) {
        DWORD written = 0;
        if (!::WriteFile(stream, utf8.constData() + at, DWORD(utf8.size() - at), &written, nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}

} // namespace

void printLine(FILE* stream, const QByteArray& utf8) {
    std::fflush(stream);
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    (void)writeAll(handle, isConsole(handle), utf8 + '\n');
}

// The queue between the program and the thread; the thread keeps it alive as long as it runs.
struct ConsoleWriter::Writer {
    HANDLE stream = INVALID_HANDLE_VALUE;
    bool console = false;
    bool whole = false; // a file or a console: every line is written
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray queue;      // whole lines not yet taken by the thread
    qsizetype dropped = 0; // lines dropped since the reader fell behind
    bool busy = false;     // the thread is writing what it took
    bool gone = false;     // the reader has gone: nothing more is written
    bool stopping = false; // the program ends: the thread ends when the queue is empty

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopping || gone || !queue.isEmpty(); });
            if (gone || queue.isEmpty())
                return;
            const QByteArray taken = std::exchange(queue, QByteArray());
            busy = true;
            changed.notify_all(); // the queue has room again
            lock.unlock();
            const bool ok = writeAll(stream, console, taken);
            lock.lock();
            busy = false;
            gone = !ok;
            // The reader has caught up: it learns what it missed, once.
            if (ok && queue.isEmpty() && dropped > 0) {
                queue = QStringLiteral("… %1 行を省略しました\n").arg(dropped).toUtf8();
                dropped = 0;
            }
            changed.notify_all();
        }
    }
};

ConsoleWriter::ConsoleWriter(int stream) : writer(std::make_shared<Writer>()) {
    writer->stream = reinterpret_cast<HANDLE>(::_get_osfhandle(stream));
    if (writer->stream == INVALID_HANDLE_VALUE || writer->stream == nullptr) {
        writer->gone = true; // no stream at all
        return;
    }
    writer->console = isConsole(writer->stream);
    writer->whole = keepsEveryLine(writer->stream);
    std::thread([w = writer] { w->run(); }).detach();
}

ConsoleWriter::~ConsoleWriter() {
    std::unique_lock lock(writer->mutex);
    writer->stopping = true;
    writer->changed.notify_all();
    // A reader that does not take the last lines within the wait keeps the thread waiting in its
    // write until the program has ended.
    writer->changed.wait_for(lock, std::chrono::milliseconds(ExitWaitMs),
                             [&] { return writer->gone || (writer->queue.isEmpty() && !writer->busy); });
}

// A line the user asked for is never dropped. Past the bound, a file or a console waits as long
// as the thread takes to pick up the queue (a peer must not choose which lines of a log vanish);
// a pipe that lags drops the line.
void ConsoleWriter::writeLine(const QByteArray& utf8, Kind kind) {
    std::unique_lock lock(writer->mutex);
    if (writer->gone)
        return;
    if (writer->queue.size() + utf8.size() + 1 > QueueLimit && kind == Kind::Log) {
        if (!writer->whole) {
            ++writer->dropped;
            return;
        }
        writer->changed.wait(lock, [&] { return writer->gone || writer->queue.isEmpty(); });
        if (writer->gone)
            return;
    }
    writer->queue += utf8;
    writer->queue += '\n';
    writer->changed.notify_all();
}
