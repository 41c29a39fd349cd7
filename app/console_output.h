// Whole lines on standard output and standard error.
#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdio>
#include <memory>

class QSocketNotifier;
class QTimer;

// One line, written and flushed at once: for a program that has not started its chat yet, and for
// the desktop program's trace.
void printLine(FILE* stream, const QByteArray& utf8);

// A line that shares the terminal with the writer, the line being typed: it steps aside while
// whole lines are written, and comes back below them.
class ScreenLine {
public:
    virtual void hide() = 0;
    virtual void show() = 0;

protected:
    ~ScreenLine() = default;
};

// The console of the headless program, which must never stop serving the chat because of it.
// Lines are written without blocking, from a bounded queue that the event loop empties as the
// reader takes them: the lines of one pass of the event loop leave in one write at its end. When
// the reader of a pipe or a socket falls behind, lines are dropped, and once it has caught up one
// line says how many ("… N 行を省略しました"). A regular file or a terminal gets every line: a
// queue past its bound is written out before it grows (a peer must not choose which lines of a
// log vanish). A reader that has gone (a closed pipe or terminal) ends the writing; the program
// goes on.
// On Windows a thread of its own writes, and a console is written as text (its own encoding)
// rather than as UTF-8 bytes (console_output_windows.cpp).
class ConsoleWriter : public QObject {
public:
    explicit ConsoleWriter(int fd);
    ~ConsoleWriter() override; // waits a little for what is still queued, then drops it

    // A line of the log. Asked: a line the user asked for (the roster of /who), never dropped.
    enum class Kind { Log, Asked };
    void writeLine(const QByteArray& utf8, Kind kind = Kind::Log);

#ifdef _WIN32
    struct Writer; // the thread and what it shares with the program

private:
    std::shared_ptr<Writer> writer;
#else
    void setScreenLine(ScreenLine* line) { screenLine = line; }
    qsizetype queuedBytes() const { return queue.size(); }

private:
    void flush();
    void stopWriting();
    void flushLater();
    void writeOut();

    int fd;                      // a private non-blocking description of the stream where one can be had
    bool ownDescription = false; // fd was opened here and is closed here
    int restoreFlags = -1;       // the stream's own flags, when O_NONBLOCK had to be set on it
    bool gone = false;           // the reader has gone: nothing more is written
    bool whole = false;          // a regular file or a terminal: every line is written
    QByteArray queue;            // whole lines not yet written
    qsizetype dropped = 0;       // lines dropped since the reader fell behind
    QSocketNotifier* notifier = nullptr;
    QTimer* flushTimer = nullptr; // runs the flush at the end of this pass
    ScreenLine* screenLine = nullptr;
#endif
};
