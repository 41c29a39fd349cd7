// The host's handling of each message from a participant.
#include "main.h"

#include "texts.h"

#include <iterator>

void TChatWindow::ServerDispatch(QByteArrayView message, Connection& sender) {
    static constexpr std::pair<char, Branch> branches[] = {
        {'b', &TChatWindow::ServerBeep},    {'c', &TChatWindow::ServerBack},
        {'i', &TChatWindow::ServerAddress}, {'j', &TChatWindow::ServerJoin},
        {'m', &TChatWindow::ServerPrivate}, {'w', &TChatWindow::ServerGone},
    };
    TakeMessage(message);
    if (LastCommand == "[") {
        Log(message.toByteArray());
        view.noticeArrival({Arrival::Kind::ChatLine, {}, {message.toByteArray()}});
        SendToEveryConnection(message);
        return;
    }
    for (const auto& [letter, branch] : branches)
        if (LastCommand.size() == 1 && LastCommand[0] == letter)
            return (this->*branch)(sender);
}

std::int32_t TChatWindow::SenderIndex(const Connection& sender) {
    for (std::int32_t i = 0; i < Users.Count(); ++i)
        if (Users.Select(i).Socket() == &sender)
            return i;
    return 0;
}

void TChatWindow::SendToEveryConnection(QByteArrayView text) {
    for (int i = 0; i < Chat_Server.connectionCount(); ++i)
        Chat_Server.connection(i)->sendMessage(text);
}

void TChatWindow::SendRosterMessage(QByteArrayView text, const Connection* except) {
    for (int i = 0; i < Chat_Server.connectionCount(); ++i) {
        Connection* c = Chat_Server.connection(i);
        if (c != except && c->isJoined())
            c->sendMessage(text);
    }
}

void TChatWindow::ServerJoin(Connection& sender) {
    Log("<" + LastArgument + texts::HostJoinTail);
    AppendUser(LastArgument);
    Users.SetSocket(&sender);
    Users.SetAddress(sender.peerAddress());
    sender.markJoined();
    // The whole sequence is queued at once and leaves in as few segments as it fits; one buffer
    // serves every entry.
    QByteArray entry;
    entry.reserve(TUserNode::NameField + 1);
    for (std::int32_t i = 0; i < view.rosterCount(); ++i) {
        entry.truncate(0);
        sender.sendMessage(entry.append('a').append(Users.Select(i).NameView()));
        if (Users.Away())
            sender.sendMessage("w" + QByteArray::number(i));
    }
    sender.sendMessage("y");
    SendRosterMessage("j" + LastArgument, &sender);
}

void TChatWindow::ServerAway(Connection& sender, bool away) {
    const std::int32_t k = SenderIndex(sender);
    if (k == 0)
        return;
    Users.Select(k).SetAway(away ? 1 : 0);
    view.rosterSet(k, ItemText(k, away));
    SendRosterMessage((away ? "w" : "c") + QByteArray::number(k), &sender);
}

void TChatWindow::ServerBeep(Connection& sender) {
    const std::int32_t k = SenderIndex(sender);
    const auto t = IndexArgument(LastArgument);
    if (!t || !InRoster(*t))
        return;
    if (*t != 0) {
        if (Connection* target = Users.Select(*t).Socket())
            target->sendMessage("b" + QByteArray::number(k));
        return;
    }
    view.playSound(texts::BeepSound);
    Log(texts::BeepFrom + Users.Select(k).Name());
    view.noticeArrival({Arrival::Kind::Beep, Users.Select(k).Name(), {}});
}

void TChatWindow::ServerAddress(Connection& sender) {
    const std::int32_t k = SenderIndex(sender);
    const auto t = IndexArgument(LastArgument);
    if (!t || !InRoster(*t))
        return;
    const QByteArray address = Users.Select(*t).Address();
    if (Connection* asker = Users.Select(k).Socket())
        asker->sendMessage("i" + address);
}

void TChatWindow::ServerPrivate(Connection& sender) {
    const std::int32_t k = SenderIndex(sender);
    if (k == 0)
        return;
    const qsizetype colon = LastArgument.indexOf(':');
    const auto t = IndexArgument(QByteArrayView(LastArgument).first(std::max<qsizetype>(colon, 0)));
    if (!t || !InRoster(*t))
        return;
    LastArgument = LastArgument.sliced(colon + 1);
    if (*t != 0) {
        if (Connection* target = Users.Select(*t).Socket())
            target->sendMessage("m" + QByteArray::number(k) + ":" + LastArgument);
        return;
    }
    const QByteArrayList lines = LinesOf(LastArgument);
    ShowMessageBlock(texts::IncomingHead, Users.Select(k).Name(), lines);
    view.noticeArrival({Arrival::Kind::PrivateMessage, Users.Select(k).Name(), lines});
}
