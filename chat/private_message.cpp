// The private message window's logic: its caption's recipient and its Send.
#include "main.h"

#include "texts.h"

std::optional<TChatWindow::Recipient> TChatWindow::privateMessageRecipient() {
    const int selected = view.rosterSelection();
    if (!(isHosting() || isJoined()) || selected < 0)
        return std::nullopt;
    // id() and Name() read the entry under the roster's cursor, so Select comes first.
    Users.Select(selected);
    return Recipient{Users.id(), Users.Name()};
}

std::int32_t TChatWindow::replyIndex(EntryId sender, const QByteArray& name) {
    // With no chat running, -1 takes the same path as a sender who has left.
    const std::int32_t index = isHosting() || isJoined() ? Users.indexOfId(sender) : -1;
    if (index < 0)
        log("<" + name + texts::ReplySenderGoneTail);
    return index;
}

TChatWindow::SendOutcome TChatWindow::sendPrivateMessage(const QByteArrayList& lines) {
    if (lines.isEmpty())
        return SendOutcome::NoLines;
    const int selected = view.rosterSelection();
    if (selected < 0)
        return SendOutcome::NoSelection;
    // A participant names the recipient's index, the host its own 0 as sender: entry 3 with lines
    // "hi" and "yo" gives "m3:hi\nyo\n". Each line needs its line feed, as linesOf drops what
    // follows the last one.
    QByteArray message = "m" + (isHosting() ? QByteArray("0") : QByteArray::number(selected)) + ":";
    for (const QByteArray& line : lines)
        message += line + "\n";
    showMessageBlock(texts::OutgoingHead, Users.Select(selected).Name(), lines);
    if (isHosting()) {
        // The host's own entry has no connection, so nothing is sent for it.
        if (Connection* recipient = Users.Select(selected).Socket())
            recipient->sendMessage(message);
    } else if (isJoined()) {
        Chat_Client.connection()->sendMessage(message);
    }
    return SendOutcome::Sent;
}
