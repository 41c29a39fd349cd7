// Standard input on Windows: a thread of its own reads it, a console as text in UTF-16 (the
// console's own encoding, whatever its code page), anything else (a pipe, a file) as UTF-8 bytes,
// and posts every whole line to the event loop. The thread is never joined: it may wait in a read
// until the program ends.
#include "standard_input.h"

#include <QMutex>
#include <QString>

#include <thread>
#include <windows.h>

namespace {

constexpr DWORD ReadChunk = 4096;

} // namespace

// What the thread and the program share; the program's side goes when the object goes.
struct StandardInput::Reader {
    QMutex mutex;
    StandardInput* receiver = nullptr; // nobody once it is null
    std::function<void(const QByteArray&)> onLine;
    std::function<void()> onEnd;

    void post(std::function<void()> call) {
        const QMutexLocker lock(&mutex);
        if (receiver)
            QMetaObject::invokeMethod(receiver, std::move(call), Qt::QueuedConnection);
    }
};

namespace {

// The next bytes of standard input; empty at its end or on an error.
QByteArray readSome(HANDLE input, bool console) {
    if (console) {
        wchar_t text[ReadChunk];
        DWORD read = 0;
        if (!::ReadConsoleW(input, text, ReadChunk, &read, nullptr) || read == 0)
            return {};
        // Ctrl+Z at the start of a line is the console's end of input.
        if (read >= 1 && text[0] == 0x1a)
            return {};
        return QString::fromWCharArray(text, int(read)).toUtf8();
    }
    char bytes[ReadChunk];
    DWORD read = 0;
    if (!::ReadFile(input, bytes, ReadChunk, &read, nullptr) || read == 0)
        return {};
    return QByteArray(bytes, int(read));
}

void readAll(std::shared_ptr<StandardInput::Reader> reader) {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = ::GetConsoleMode(input, &mode);
    InputLines lines;
    const auto post = [&](const QByteArray& line) {
        reader->post([r = reader.get(), line] { r->onLine(line); });
    };
    if (input != nullptr && input != INVALID_HANDLE_VALUE)
        for (QByteArray bytes; !(bytes = readSome(input, console)).isEmpty();)
            lines.append(bytes, post);
    lines.finish(post);
    reader->post([r = reader.get()] { r->onEnd(); });
}

} // namespace

StandardInput::StandardInput(std::function<void(const QByteArray&)> onLine, std::function<void()> onEnd)
    : reader(std::make_shared<Reader>()) {
    reader->receiver = this;
    reader->onLine = std::move(onLine);
    reader->onEnd = std::move(onEnd);
    std::thread(readAll, reader).detach();
}

StandardInput::~StandardInput() {
    const QMutexLocker lock(&reader->mutex);
    reader->receiver = nullptr;
}
