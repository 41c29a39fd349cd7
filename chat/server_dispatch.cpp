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
// Entries from one address: dozens of copies behind one router fit many times over, and one
// address can no longer fill the roster and lock everybody else out.
constexpr int MaxEntriesPerAddress = 1000;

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
    countAddressEntry(Users.Address(), +1);
    sender.markJoined();
    sendJoinSequence(sender);
    // Cut off while its own sequence was queued (the budget of all queues): nobody else has
    // heard of it, so it goes without a "d" and its "j" is not forwarded.
    if (!sender.isOpen()) {
        countAddressEntry(Users.Select(n).Address(), -1);
        Users.Remove();
        view.rosterDelete(n);
        Log("<" + LastArgument + texts::LeaveTail);
        return;
    }
    SendRosterMessage("j" + LastArgument, &sender);
}

// The caps of the roster, each logged once for a connection (the address's share once for an
// address): a "j" past the connection's own is ignored; a "j" past the whole roster's, or the
// first of a connection whose address has its share, is refused, with a line that tells the
// newcomer why, and ends that connection as a kick would. A later "j" of a connection that is in
// already is ignored when its address has its share.
bool TChatWindow::admitJoin(Connection& sender) {
    if (Users.EntriesOf(&sender) >= MaxEntriesPerConnection) {
        if (capLogged.insert(&sender).second)
            Log(texts::EntriesPerConnectionCap);
        return false;
    }
    if (Users.Count() >= MaxRosterEntries) {
        if (capLogged.insert(&sender).second)
            Log(texts::RosterFullHead + LastArgument + texts::RosterFullTail);
        refuseJoin(sender, texts::RefusedRosterFull);
        return false;
    }
    const QByteArray address = sender.peerAddress();
    if (!address.isEmpty() && entriesPerAddress.value(address) >= MaxEntriesPerAddress) {
        if (!addressCapLogged.contains(address)) {
            addressCapLogged.insert(address);
            Log(texts::EntriesPerAddressHead + address + texts::EntriesPerAddressTail);
        }
        if (!sender.isJoined())
            refuseJoin(sender, texts::RefusedAddressShare);
        return false;
    }
    return true;
}

// A chat line reaches a newcomer before its join sequence is done; then the kick delivers it.
void TChatWindow::refuseJoin(Connection& sender, const QByteArray& reason) {
    sender.sendMessage("[" + MyName + "] : " + reason);
    sender.close(CloseReason::Kicked);
}

void TChatWindow::countAddressEntry(const QByteArray& address, int change) {
    if (address.isEmpty())
        return;
    if ((entriesPerAddress[address] += change) <= 0)
        entriesPerAddress.remove(address);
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
