// Standard input, handed to the event loop one whole line at a time (UTF-8, without its line
// feed), and its end once. The chat logic stays on the event loop's thread: on POSIX systems the
// loop watches the descriptor itself (standard_input_posix.cpp); on Windows, where a console or
// a pipe cannot be watched that way, a thread of its own reads and posts the lines
// (standard_input_windows.cpp).
#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

class StandardInput : public QObject {
public:
    StandardInput(std::function<void(const QByteArray& line)> onLine, std::function<void()> onEnd);
    ~StandardInput() override;

    struct Reader; // the platform's own reading, shared with its thread where it has one

private:
    std::shared_ptr<Reader> reader;
};

// Bytes as they come, cut into lines; what is left at the end is a line all the same.
class InputLines {
public:
    template <typename Take> void append(QByteArrayView bytes, Take take) {
        pending.append(bytes);
        qsizetype from = 0;
        for (qsizetype nl; (nl = pending.indexOf('\n', from)) >= 0; from = nl + 1)
            take(pending.sliced(from, nl - from));
        pending.remove(0, from);
    }
    template <typename Take> void finish(Take take) {
        if (!pending.isEmpty())
            take(std::exchange(pending, QByteArray()));
    }

private:
    QByteArray pending;
};
