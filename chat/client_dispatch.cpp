// The participant's handling of each message from the host.
#include "main.h"

#include "texts.h"

namespace {

// Entries a participant keeps of a host's roster: a hostile host cannot grow it without end.
constexpr std::int32_t MaxHostRosterEntries = 10000;

} // namespace

void TChatWindow::ClientDispatch(QByteArrayView message, Connection& host) {
    static constexpr std::pair<char, Branch> branches[] = {
        {'a', &TChatWindow::ClientEntry},   {'b', &TChatWindow::ClientBeep},
        {'c', &TChatWindow::ClientBack},    {'d', &TChatWindow::ClientLeave},
        {'i', &TChatWindow::ClientAddress}, {'j', &TChatWindow::ClientJoin},
        {'m', &TChatWindow::ClientPrivate}, {'v', &TChatWindow::ClientVersion},
        {'w', &TChatWindow::ClientGone},    {'y', &TChatWindow::ClientJoinDone},
    };
    setLastCommand(message);
    const bool taken = joinDone || TakenBeforeJoin();
    previousCommand = LastCommand;
    if (!taken)
        return;
    if (LastCommand == "[") {
        Log(message.toByteArray());
        view.noticeArrival({Arrival::Kind::ChatLine, {}, {message.toByteArray()}});
        return;
    }
    for (const auto& [letter, branch] : branches)
        if (LastCommand.size() == 1 && LastCommand[0] == letter)
            return (this->*branch)(host);
}

// Until its "y" a participant's roster is still being built: it takes the join sequence ("v",
// "a", the "w" right after an "a", "y") and chat lines, and nothing that names an index.
bool TChatWindow::TakenBeforeJoin() const {
    if (LastCommand == "w")
        return previousCommand == "a";
    return LastCommand == "[" || LastCommand == "v" || LastCommand == "a" || LastCommand == "y";
}

void TChatWindow::ClientEntry(Connection&) {
    if (roomForHostEntry())
        AppendUser(LastArgument);
}

// Whether the roster takes one more entry from the host; the first refusal is logged.
bool TChatWindow::roomForHostEntry() {
    if (Users.Count() < MaxHostRosterEntries)
        return true;
    if (!std::exchange(hostRosterCapped, true))
        Log(texts::HostRosterCap);
    return false;
}

void TChatWindow::ClientBeep(Connection&) {
    const auto s = IndexArgument(LastArgument);
    if (!s || !InRoster(*s))
        return;
    view.playSound(texts::BeepSound);
    Log(texts::BeepFrom + Users.Select(*s).Name());
    view.noticeArrival({Arrival::Kind::Beep, Users.Select(*s).Name(), {}});
}

void TChatWindow::ClientAway(bool away) {
    const auto index = IndexArgument(LastArgument);
    if (index && InRoster(*index))
        view.rosterSet(*index, ItemText(*index, away));
}

void TChatWindow::ClientLeave(Connection& host) {
    const auto f = IndexArgument(LastArgument);
    if (!f || !InRoster(*f))
        return;
    const QByteArray name = Users.Select(*f).Name();
    if (*f == MyIndex) {
        Log(texts::Refused);
        host.close(CloseReason::User);
        return;
    }
    if (*f < MyIndex)
        --MyIndex;
    Log("<" + name + texts::LeaveTail);
    view.rosterDelete(*f);
    Users.Remove();
}

// Only the answer to one of the participant's own requests reaches the clipboard, and only an
// address: a host must not fill it with a text of its choosing, which an empty-input connect
// would also take. The host answers in order, so the latest answer is the latest request's.
void TChatWindow::ClientAddress(Connection&) {
    if (!takeAddressRequest()) {
        Log(texts::UnaskedAddress);
        return;
    }
    if (!IsIPv4Address(LastArgument)) {
        Log(texts::NotAnAddress);
        return;
    }
    view.setClipboard(LastArgument);
}

void TChatWindow::askForAddress(int index) {
    Chat_Client.connection()->sendMessage("i" + QByteArray::number(index));
    ++addressRequests;
    addressAnswersDue.setRemainingTime(AddressAnswerTime);
}

// Whether an answer was asked for, and if so it takes its request.
bool TChatWindow::takeAddressRequest() {
    if (addressAnswersDue.hasExpired())
        addressRequests = 0;
    if (addressRequests == 0)
        return false;
    --addressRequests;
    return true;
}

void TChatWindow::ClientJoin(Connection&) {
    if (!roomForHostEntry())
        return;
    Log("<" + LastArgument + texts::ClientJoinTail);
    AppendUser(LastArgument);
}

void TChatWindow::ClientPrivate(Connection&) {
    const qsizetype colon = LastArgument.indexOf(':');
    const auto s = IndexArgument(QByteArrayView(LastArgument).first(std::max<qsizetype>(colon, 0)));
    if (!s || !InRoster(*s))
        return;
    LastArgument = LastArgument.sliced(colon + 1);
    if (TakeFileOffer(*s, LastArgument))
        return;
    const QByteArrayList lines = LinesOf(LastArgument);
    ShowMessageBlock(texts::IncomingHead, Users.Select(*s).Name(), lines);
    view.noticeArrival({Arrival::Kind::PrivateMessage, Users.Select(*s).Name(), lines, Users.Id()});
}

void TChatWindow::ClientVersion(Connection&) { ServerVersion = LastArgument; }

void TChatWindow::ClientJoinDone(Connection& host) {
    MyIndex = Users.Count() - 1;
    joinDone = true;
    SetCaption(texts::AppTitle + "  [" + MyName + "]  " + Users.Select(0).Name() + "(" + HostAddress +
               texts::ChattingTail);
    // Gone to the background during the join: the others learn it now, as they would have later.
    if (!programActive)
        noticeOwnActivation(host, false);
}
