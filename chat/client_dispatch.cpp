// The participant's handling of each message from the host.
#include "main.h"

#include "roster_caps.h"
#include "texts.h"

void TChatWindow::ClientDispatch(QByteArrayView message, Connection& host) {
    // Until its "y" a participant's roster is still being built: it takes the join sequence ("v",
    // "a", the "w" right after an "a", "y") and chat lines, and nothing that names an index.
    enum class BeforeJoin { Ignored, Taken, TakenAfterEntry };
    struct Row {
        char letter;
        Branch branch;
        BeforeJoin beforeJoin;
    };
    static constexpr Row rows[] = {
        {'a', &TChatWindow::clientEntry, BeforeJoin::Taken},
        {'b', &TChatWindow::clientBeep, BeforeJoin::Ignored},
        {'c', &TChatWindow::clientBack, BeforeJoin::Ignored},
        {'d', &TChatWindow::clientLeave, BeforeJoin::Ignored},
        {'i', &TChatWindow::clientAddress, BeforeJoin::Ignored},
        {'j', &TChatWindow::clientJoin, BeforeJoin::Ignored},
        {'m', &TChatWindow::clientPrivate, BeforeJoin::Ignored},
        {'v', &TChatWindow::clientVersion, BeforeJoin::Taken},
        {'w', &TChatWindow::clientGone, BeforeJoin::TakenAfterEntry},
        {'y', &TChatWindow::clientJoinDone, BeforeJoin::Taken},
    };
    setLastCommand(message);
    const QByteArray previous = std::exchange(participantState.previousCommand, LastCommand);
    if (LastCommand == "[") {
        log(message.toByteArray());
        view.noticeArrival({Arrival::Kind::ChatLine, {}, {message.toByteArray()}});
        return;
    }
    for (const Row& row : rows) {
        if (LastCommand.size() != 1 || LastCommand[0] != row.letter)
            continue;
        if (participantState.joinDone || row.beforeJoin == BeforeJoin::Taken ||
            (row.beforeJoin == BeforeJoin::TakenAfterEntry && previous == "a"))
            (this->*row.branch)(host);
        return;
    }
}

void TChatWindow::clientEntry(Connection&) {
    if (roomForHostEntry())
        appendUser(LastArgument);
}

// Whether the roster takes one more entry from the host; the first refusal is logged.
bool TChatWindow::roomForHostEntry() {
    if (Users.Count() < roster_caps::HostRosterEntries)
        return true;
    if (!std::exchange(participantState.hostRosterCapped, true))
        log(texts::HostRosterCap);
    return false;
}

void TChatWindow::clientBeep(Connection&) {
    const auto s = indexArgument(LastArgument);
    if (!s || !inRoster(*s))
        return;
    view.playSound(texts::BeepSound);
    log(texts::BeepFrom + Users.Select(*s).Name());
    view.noticeArrival({Arrival::Kind::Beep, Users.Select(*s).Name(), {}});
}

void TChatWindow::clientAway(bool away) {
    const auto index = indexArgument(LastArgument);
    if (index && inRoster(*index))
        view.rosterSet(*index, itemText(*index, away));
}

void TChatWindow::clientLeave(Connection& host) {
    const auto f = indexArgument(LastArgument);
    if (!f || !inRoster(*f))
        return;
    const QByteArray name = Users.Select(*f).Name();
    if (*f == MyIndex) {
        log(texts::Refused);
        host.close(CloseReason::User);
        return;
    }
    if (*f < MyIndex)
        --MyIndex;
    log("<" + name + texts::LeaveTail);
    view.rosterDelete(*f);
    Users.Remove();
}

// Only the answer to one of the participant's own requests reaches the clipboard, and only an
// address: a host must not fill it with a text of its choosing, which an empty-input connect
// would also take. The host answers in order, so the latest answer is the latest request's.
void TChatWindow::clientAddress(Connection&) {
    if (!takeAddressRequest()) {
        log(texts::UnaskedAddress);
        return;
    }
    if (!isIPv4Address(LastArgument)) {
        log(texts::NotAnAddress);
        return;
    }
    view.setClipboard(LastArgument);
}

void TChatWindow::askForAddress(int index) {
    Chat_Client.connection()->sendMessage("i" + QByteArray::number(index));
    ++participantState.addressRequests;
    participantState.addressAnswersDue.setRemainingTime(AddressAnswerTime);
}

// Whether an answer was asked for, and if so it takes its request.
bool TChatWindow::takeAddressRequest() {
    if (participantState.addressAnswersDue.hasExpired())
        participantState.addressRequests = 0;
    if (participantState.addressRequests == 0)
        return false;
    --participantState.addressRequests;
    return true;
}

void TChatWindow::clientJoin(Connection&) {
    if (!roomForHostEntry())
        return;
    log("<" + LastArgument + texts::ClientJoinTail);
    appendUser(LastArgument);
}

void TChatWindow::clientPrivate(Connection&) {
    const qsizetype colon = LastArgument.indexOf(':');
    const auto s = indexArgument(QByteArrayView(LastArgument).first(std::max<qsizetype>(colon, 0)));
    if (!s || !inRoster(*s))
        return;
    LastArgument = LastArgument.sliced(colon + 1);
    if (takeFileOffer(*s, LastArgument))
        return;
    const QByteArrayList lines = linesOf(LastArgument);
    showMessageBlock(texts::IncomingHead, Users.Select(*s).Name(), lines);
    view.noticeArrival({Arrival::Kind::PrivateMessage, Users.Select(*s).Name(), lines, Users.id()});
}

void TChatWindow::clientVersion(Connection&) {
    ServerVersion = LastArgument;
}

void TChatWindow::clientJoinDone(Connection& host) {
    MyIndex = Users.Count() - 1;
    participantState.joinDone = true;
    setCaption(texts::AppTitle + "  [" + MyName + "]  " + Users.Select(0).Name() + "(" + HostAddress +
               texts::ChattingTail);
    // Gone to the background during the join: the others learn it now, as they would have later.
    if (!programActive)
        noticeOwnActivation(host, false);
}
