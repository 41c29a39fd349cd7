// Reading messages from a connection, shared by both roles.
//
// Wire format: each message is one command letter, an argument of any bytes but NUL, and a NUL.
// There is no length field and no escaping; all text is code page 932. The connection cuts the
// bytes into messages and holds the limits (platform/connection.h); the chat takes whole ones.
#include "main.h"

#include "texts.h"

#include <charconv>

namespace {

// A private message block: a header padded with dashes to this many bytes, a footer of dashes.
constexpr qsizetype BlockHeaderBytes = 47;
constexpr qsizetype BlockFooterBytes = 43;

} // namespace

void TChatWindow::Chat_ServerClientRead(Connection& c) {
    readMessages(c, texts::ServerReadWarning, &TChatWindow::ServerDispatch);
}

void TChatWindow::Chat_ClientRead(Connection& c) {
    readMessages(c, texts::ClientReadWarning, &TChatWindow::ClientDispatch);
}

void TChatWindow::readMessages(Connection& c, const QByteArray& warning, Dispatcher dispatch) {
    if (InRead)
        view.setCaption(warning);
    InRead = 1;
    // A handler that closes the connection, or a message past the limit, ends the taking.
    while (const std::optional<QByteArray> message = c.takeMessage())
        (this->*dispatch)(*message, c);
    InRead = 0;
}

void TChatWindow::setLastCommand(QByteArrayView message) {
    LastCommand = message.first(std::min<qsizetype>(message.size(), 1)).toByteArray();
    LastArgument = message.sliced(LastCommand.size()).toByteArray();
}

std::optional<std::int32_t> TChatWindow::indexArgument(QByteArrayView text) {
    std::int32_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || stop != end) {
        logBadIndex(text);
        return std::nullopt;
    }
    return value;
}

void TChatWindow::logBadIndex(QByteArrayView text) {
    log(texts::BadIndexHead + "'" + text.toByteArray() + "'");
}

void TChatWindow::showMessageBlock(const QByteArray& head, const QByteArray& name,
                                   const QByteArrayList& lines) {
    const QByteArray header = head + name + texts::BlockTail;
    log(QByteArray(std::max<qsizetype>(BlockHeaderBytes - header.size(), 0), '-') + header);
    for (qsizetype i = 0; i < std::min(lines.size(), MaxBlockLines); ++i)
        log(lines.at(i));
    if (lines.size() > MaxBlockLines)
        log(texts::BlockRestHead + QByteArray::number(lines.size() - MaxBlockLines) + texts::BlockRestTail);
    log(QByteArray(BlockFooterBytes, '-'));
}

QByteArrayList TChatWindow::linesOf(QByteArrayView text) {
    QByteArrayList lines = text.toByteArray().split('\n');
    lines.removeLast(); // what follows the last line feed is not a line
    return lines;
}
