// The roster's popup menu and its four actions on the selected user.
#include "main.h"

void TChatWindow::ListBox1Click() { view.setAutoPopup(view.rosterSelection() >= 0); }

void TChatWindow::PopupMenu1Popup() {
    const bool own = view.rosterSelection() == MyIndex;
    if (own)
        view.setPopupItemVisible(PopupItem::KickUser, false);
    else if (isHosting())
        view.setPopupItemVisible(PopupItem::KickUser, true);
    view.setPopupItemVisible(PopupItem::SendMsg, !own);
    view.setPopupItemVisible(PopupItem::Beep, !own);
}

void TChatWindow::pmSendMsgClick() {
    if (view.rosterSelection() >= 0)
        view.showMsgWindow();
}

void TChatWindow::pmBeepClick() {
    const int selected = view.rosterSelection();
    if (selected < 0)
        return;
    if (isHosting()) {
        if (Connection* target = Users.Select(selected).Socket())
            target->sendMessage("b0");
    } else if (isJoined()) {
        Chat_Client.connection()->sendMessage("b" + QByteArray::number(selected));
    }
    view.focusInput();
}

void TChatWindow::pmSendIPClick() {
    const int selected = view.rosterSelection();
    if (selected < 0)
        return;
    QByteArray address;
    if (isHosting()) {
        address = selected == 0 ? HostAddress : Users.Select(selected).Address();
    } else if (selected == MyIndex && isJoined()) {
        address = Chat_Client.connection()->localAddress();
    } else if (selected != 0) {
        // The host knows the address; its answer reaches the clipboard when it arrives.
        if (isJoined())
            askForAddress(selected);
        return;
    } else {
        address = HostAddress;
    }
    view.setClipboard(address);
}

void TChatWindow::pmKickUserClick() {
    const int selected = view.rosterSelection();
    if (selected < 0)
        return;
    if (isHosting()) {
        if (Connection* target = Users.Select(selected).Socket()) {
            target->sendMessage("d" + QByteArray::number(selected));
            // A peer that ignores its notice is closed all the same, once the notice is out or
            // the deadline has passed.
            target->close(CloseReason::Kicked);
        }
    }
    view.focusInput();
}
