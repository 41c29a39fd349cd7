// The host's handling of each message from a participant.
#include "main.h"

#include "texts.h"

#include <iterator>

namespace {

// Entries one connection may add: a second "j" is allowed, but one connection must not make
// every newcomer's join sequence huge.
constexpr int MaxEntriesPerConnection = 8;
// Entries of the whole roster: past it a newcomer's join sequence would be megabytes.
constexpr std::int32_t MaxRosterEntries = 10000;

} // namespace

void TChatWindow::ServerDispatch(QByteArrayView message, Connection& sender) {
    static constexpr std::pair<char, Branch> branches[] = {
        {'b', &TChatWindow::ServerBeep},    {'c', &TChatWindow::ServerBack},
        {'i', &TChatWindow::ServerAddress}, {'j', &TChatWindow::ServerJoin},
        {'m', &TChatWindow::ServerPrivate}, {'w', &TChatWindow::ServerGone},
    };
    setLastCommand(message);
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

// The first entry of the sender's connection, found without a search; 0 when it has none (the
// host's own entry has no connection).
std::int32_t TChatWindow::SenderIndex(const Connection& sender) {
    const std::int32_t k = std::max(Users.IndexOf(&sender), 0);
    Users.Select(k);
    return k;
}

// A message for everybody is stored once, in the server's broadcast log.
void TChatWindow::SendToEveryConnection(QByteArrayView text) {
    Chat_Server.broadcast(text);
}

void TChatWindow::SendRosterMessage(QByteArrayView text, const Connection* except) {
    Chat_Server.broadcast(text, {.joinedOnly = true, .except = except});
}

void TChatWindow::ServerJoin(Connection& sender) {
    if (!admitJoin(sender))
        return;
    Log("<" + LastArgument + texts::HostJoinTail);
    const std::int32_t n = AppendUser(LastArgument);
    Users.Select(n).SetSocket(&sender);
    Users.SetAddress(sender.peerAddress());
    sender.markJoined();
    sendJoinSequence(sender);
    // Cut off while its own sequence was queued (the budget of all queues): nobody else has
    // heard of it, so it goes without a "d" and its "j" is not forwarded.
    if (!sender.isOpen()) {
        Users.Select(n).Remove();
        view.rosterDelete(n);
        Log("<" + LastArgument + texts::LeaveTail);
        return;
    }
    SendRosterMessage("j" + LastArgument, &sender);
}

// The caps of the roster, each logged once for a connection: a "j" past the connection's own is
// ignored; a "j" past the whole roster's ends that connection as a kick would.
bool TChatWindow::admitJoin(Connection& sender) {
    if (Users.EntriesOf(&sender) >= MaxEntriesPerConnection) {
        if (capLogged.insert(&sender).second)
            Log(texts::EntriesPerConnectionCap);
        return false;
    }
    if (Users.Count() >= MaxRosterEntries) {
        if (capLogged.insert(&sender).second)
            Log(texts::RosterFullHead + LastArgument + texts::RosterFullTail);
        sender.close(CloseReason::Kicked);
        return false;
    }
    return true;
}

// The whole sequence is queued at once, the same prepared bytes for every newcomer, and leaves
// in as few segments as it fits; it is what the newcomer asked for, so it does not count against
// its queue's limit.
void TChatWindow::sendJoinSequence(Connection& sender) {
    sender.sendMessages(joinSequence.current(Users), SendBudget::Asked);
    sender.sendMessage("y", SendBudget::Asked);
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
    if (TakeFileOffer(k, LastArgument))
        return;
    const QByteArrayList lines = LinesOf(LastArgument);
    ShowMessageBlock(texts::IncomingHead, Users.Select(k).Name(), lines);
    view.noticeArrival({Arrival::Kind::PrivateMessage, Users.Select(k).Name(), lines, Users.Id()});
}
