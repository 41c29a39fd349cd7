// The host's handling of each message from a participant.
#include "main.h"

#include "roster_caps.h"
#include "texts.h"

void TChatWindow::ServerDispatch(QByteArrayView message, Connection& sender) {
    static constexpr std::pair<char, Branch> branches[] = {
        {'b', &TChatWindow::serverBeep},    {'c', &TChatWindow::serverBack},
        {'i', &TChatWindow::serverAddress}, {'j', &TChatWindow::serverJoin},
        {'m', &TChatWindow::serverPrivate}, {'w', &TChatWindow::serverGone},
    };
    setLastCommand(message);
    if (LastCommand == "[") {
        log(message.toByteArray());
        view.noticeArrival({Arrival::Kind::ChatLine, {}, {message.toByteArray()}});
        sendToEveryConnection(message);
        return;
    }
    for (const auto& [letter, branch] : branches)
        if (LastCommand.size() == 1 && LastCommand[0] == letter)
            return (this->*branch)(sender);
}

// The first entry of the sender's connection, found without a search; 0 when it has none (the
// host's own entry has no connection).
std::int32_t TChatWindow::senderIndex(const Connection& sender) {
    const std::int32_t k = std::max(Users.indexOf(&sender), 0);
    Users.Select(k);
    return k;
}

// A message for everybody is stored once, in the server's broadcast log.
void TChatWindow::sendToEveryConnection(QByteArrayView text) {
    Chat_Server.broadcast(text);
}

void TChatWindow::sendRosterMessage(QByteArrayView text, const Connection* except) {
    Chat_Server.broadcast(text, {.joinedOnly = true, .except = except});
}

void TChatWindow::serverJoin(Connection& sender) {
    if (!admitJoin(sender))
        return;
    log("<" + LastArgument + texts::HostJoinTail);
    const std::int32_t n = appendUser(LastArgument);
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
        log("<" + LastArgument + texts::LeaveTail);
        return;
    }
    sendRosterMessage("j" + LastArgument, &sender);
}

// The caps of the roster, each logged once for a connection (the address's share once for an
// address): a "j" past the connection's own is ignored; a "j" past the whole roster's, or the
// first of a connection whose address has its share, is refused, with a line that tells the
// newcomer why, and ends that connection as a kick would. A later "j" of a connection that is in
// already is ignored when its address has its share.
bool TChatWindow::admitJoin(Connection& sender) {
    if (Users.entriesOf(&sender) >= roster_caps::EntriesPerConnection) {
        if (hostState.capLogged.insert(&sender).second)
            log(texts::EntriesPerConnectionCap);
        return false;
    }
    if (Users.Count() >= roster_caps::RosterEntries) {
        if (hostState.capLogged.insert(&sender).second)
            log(texts::RosterFullHead + LastArgument + texts::RosterFullTail);
        refuseJoin(sender, texts::RefusedRosterFull);
        return false;
    }
    const QByteArray address = sender.peerAddress();
    if (!address.isEmpty() && hostState.entriesPerAddress.value(address) >= roster_caps::EntriesPerAddress) {
        if (!hostState.addressCapLogged.contains(address)) {
            hostState.addressCapLogged.insert(address);
            log(texts::EntriesPerAddressHead + address + texts::EntriesPerAddressTail);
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
    if ((hostState.entriesPerAddress[address] += change) <= 0)
        hostState.entriesPerAddress.remove(address);
}

// The whole sequence is queued at once, the same prepared bytes for every newcomer, and leaves
// in as few segments as it fits; it is what the newcomer asked for, so it does not count against
// its queue's limit.
void TChatWindow::sendJoinSequence(Connection& sender) {
    sender.sendMessages(joinSequence.current(Users), SendBudget::Asked);
    sender.sendMessage("y", SendBudget::Asked);
}

void TChatWindow::serverAway(Connection& sender, bool away) {
    const std::int32_t k = senderIndex(sender);
    if (k == 0)
        return;
    Users.Select(k).SetAway(away ? 1 : 0);
    view.rosterSet(k, itemText(k, away));
    sendRosterMessage((away ? "w" : "c") + QByteArray::number(k), &sender);
}

void TChatWindow::serverBeep(Connection& sender) {
    const std::int32_t k = senderIndex(sender);
    const auto t = indexArgument(LastArgument);
    if (!t || !inRoster(*t))
        return;
    if (*t != 0) {
        if (Connection* target = Users.Select(*t).Socket())
            target->sendMessage("b" + QByteArray::number(k));
        return;
    }
    view.playSound(texts::BeepSound);
    log(texts::BeepFrom + Users.Select(k).Name());
    view.noticeArrival({Arrival::Kind::Beep, Users.Select(k).Name(), {}});
}

void TChatWindow::serverAddress(Connection& sender) {
    const std::int32_t k = senderIndex(sender);
    const auto t = indexArgument(LastArgument);
    if (!t || !inRoster(*t))
        return;
    const QByteArray address = Users.Select(*t).Address();
    if (Connection* asker = Users.Select(k).Socket())
        asker->sendMessage("i" + address);
}

void TChatWindow::serverPrivate(Connection& sender) {
    const std::int32_t k = senderIndex(sender);
    if (k == 0)
        return;
    const qsizetype colon = LastArgument.indexOf(':');
    const auto t = indexArgument(QByteArrayView(LastArgument).first(std::max<qsizetype>(colon, 0)));
    if (!t || !inRoster(*t))
        return;
    LastArgument = LastArgument.sliced(colon + 1);
    if (*t != 0) {
        if (Connection* target = Users.Select(*t).Socket())
            target->sendMessage("m" + QByteArray::number(k) + ":" + LastArgument);
        return;
    }
    if (takeFileOffer(k, LastArgument))
        return;
    const QByteArrayList lines = linesOf(LastArgument);
    showMessageBlock(texts::IncomingHead, Users.Select(k).Name(), lines);
    view.noticeArrival({Arrival::Kind::PrivateMessage, Users.Select(k).Name(), lines, Users.id()});
}
