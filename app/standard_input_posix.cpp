// Standard input on a POSIX system: the event loop watches the descriptor.
#include "standard_input.h"

#include <QSocketNotifier>

#include <unistd.h>

// Each time the descriptor turns readable, a single read takes what is there, and InputLines cuts
// it into lines for onLine, keeping an unfinished one for the next read.
struct StandardInput::Reader {
    std::function<void(const QByteArray&)> onLine;
    std::function<void()> onEnd;
    QSocketNotifier* notifier = nullptr;
    InputLines lines;

    void readable() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) { // the end of input stops reading
            // At end of file the descriptor stays readable: left enabled, the notifier would fire
            // again and repeat onEnd.
            notifier->setEnabled(false);
            lines.finish(onLine);
            onEnd();
            return;
        }
        lines.append(QByteArrayView(buffer, n), onLine);
    }
};

StandardInput::StandardInput(std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
    : reader(std::make_shared<Reader>()) {
    reader->onLine = std::move(onLine);
    reader->onEnd = std::move(onEnd);
    reader->notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    // The plain pointer suffices: this object owns the Reader and, as the connection's context,
    // ends the connection when it goes.
    connect(reader->notifier, &QSocketNotifier::activated, this, [r = reader.get()] { r->readable(); });
}

StandardInput::~StandardInput() = default;
