#include "console_output.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What a console reader may fall behind by before lines are dropped: a few thousand lines of a
// busy chat, enough for a terminal that scrolls or a pager that waits, small beside the chat's own.
constexpr qsizetype QueueLimit = 256 * 1024;
// How long the end of the program waits for a slow reader to take the last lines.
constexpr int ExitWaitMs = 1000;

// A description of the stream of our own with O_NONBLOCK set, so that the flag does not reach the
// shell or the other programs that share the terminal or the pipe; -1 where none can be had
// (a socket, or no /proc).
int openNonBlocking(int fd) {
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    return ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

} // namespace

void printLine(FILE* stream, const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, utf8.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

ConsoleWriter::ConsoleWriter(int stream) : fd(stream) {
    struct stat status {};
    if (::fstat(stream, &status) != 0) {
        gone = true; // no stream at all
        return;
    }
    whole = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode);
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))
        return; // a file takes what it is given without waiting for a reader
    if (const int own = openNonBlocking(stream); own >= 0) {
        fd = own;
        ownDescription = true;
    } else if (S_ISCHR(status.st_mode)) {
        return; // a terminal of another user: its flag would stay with the shell, so it blocks
    } else if (const int flags = ::fcntl(stream, F_GETFL); flags >= 0 && !(flags & O_NONBLOCK)) {
        // A socket (a journal's stream), or a pipe whose reader has gone: the flag is set on the
        // shared description for the program's lifetime and put back at its end.
        restoreFlags = flags;
        ::fcntl(stream, F_SETFL, flags | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    notifier->setEnabled(false);
    connect(notifier, &QSocketNotifier::activated, this, &ConsoleWriter::flush);
}

ConsoleWriter::~ConsoleWriter() {
    flush(); // what this pass logged
    for (int waited = 0; !gone && !queue.isEmpty() && notifier && waited < ExitWaitMs; waited += 50) {
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, 50);
        flush();
    }
    if (notifier)
        notifier->setEnabled(false);
    if (restoreFlags >= 0)
        ::fcntl(fd, F_SETFL, restoreFlags);
    if (ownDescription)
        ::close(fd);
}

void ConsoleWriter::writeLine(const QByteArray& utf8, Kind kind) {
    if (gone)
        return;
    if (queue.size() + utf8.size() + 1 > QueueLimit && kind == Kind::Log) {
        if (!whole) {
            ++dropped;
            return;
        }
        writeOut();
    }
    queue += utf8;
    queue += '\n';
    flushLater(); // a busy chat logs thousands of lines a second: they leave in one write a pass
}

// A timer rather than a posted call: a post wakes the event loop through a system call of its
// own, once for every line of a host that logs each of a thousand joins; a due timer costs none.
void ConsoleWriter::flushLater() {
    if (!flushTimer) {
        flushTimer = new QTimer(this);
        flushTimer->setSingleShot(true);
        connect(flushTimer, &QTimer::timeout, this, &ConsoleWriter::flush);
    }
    if (!flushTimer->isActive())
        flushTimer->start(0);
}

// A file takes its bytes at once; a terminal as fast as it shows them.
void ConsoleWriter::writeOut() {
    flush();
    while (!gone && !queue.isEmpty()) {
        pollfd writable{fd, POLLOUT, 0};
        ::poll(&writable, 1, -1);
        flush();
    }
}

void ConsoleWriter::flush() {
    if (screenLine && !gone && !queue.isEmpty())
        screenLine->hide();
    while (!gone && !queue.isEmpty()) {
        const ssize_t n = ::write(fd, queue.constData(), size_t(queue.size()));
        if (n > 0) {
            queue.remove(0, n);
            // The reader has caught up: it learns what it missed, once.
            if (queue.isEmpty() && dropped > 0) {
                queue = QStringLiteral("… %1 行を省略しました\n").arg(dropped).toUtf8();
                dropped = 0;
            }
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            stopWriting(); // EPIPE, EIO: the reader has gone
        }
    }
    if (notifier)
        notifier->setEnabled(!gone && !queue.isEmpty());
    if (screenLine && queue.isEmpty()) // else it stays aside until the rest is written
        screenLine->show();
}

void ConsoleWriter::stopWriting() {
    gone = true;
    queue.clear();
    dropped = 0;
}
