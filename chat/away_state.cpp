// Away and back: the program's own activation marks its user on every roster.
#include "main.h"

#include "texts.h"

void TChatWindow::WMActivateApp(bool active) {
    programActive = active;
    if (Users.Count() == 0)
        return;
    if (isHosting()) {
        sendRosterMessage(active ? "c0" : "w0");
        Users.Select(0).SetAway(active ? 0 : 1);
        view.rosterSet(0, active ? MyName : MyName + texts::AwayMark);
    } else if (isJoined()) {
        // Before the host's "y" the own index is not known yet: no item is marked, and the "y"
        // sends the away notice of a program that is still in the background then.
        if (!participantState.joinDone)
            return;
        noticeOwnActivation(*Chat_Client.connection(), active);
    } else {
        return;
    }
    if (active)
        view.focusInput();
}

// A participant's own notice to the host, and its own item.
void TChatWindow::noticeOwnActivation(Connection& host, bool active) {
    host.sendMessage(active ? "c" : "w");
    view.rosterSet(MyIndex, active ? MyName : MyName + texts::AwayMark);
}
