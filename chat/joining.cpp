// The participant's connection: the connect action, the connection's events, its end.
#include "main.h"

#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "texts.h"

void TChatWindow::ConnectAction() {
    if (Connecting) { // a corrected address waits until the user has given the attempt up
        Log(HostAddress + texts::AttemptUnderWayTail);
        return;
    }
    Connecting = 1;
    try {
        if (view.inputText().isEmpty()) {
            view.pasteIntoInput();
            if (!IsDottedAddress(view.inputText()))
                view.setInputText({});
        }
        if (view.inputText().isEmpty())
            view.setInputText(settings_store::read(QStringLiteral("Last IP")));
        if (view.inputText().isEmpty()) {
            Log(texts::NoAddress);
            Connecting = 0;
            return;
        }
        // A typo would otherwise reach the dotted-quad conversion, which makes a broadcast address
        // of most texts: no attempt is made for it.
        const std::optional<QByteArray> address = dialableAddress(view.inputText());
        if (!address) {
            Log(texts::InvalidAddressHead + view.inputText().trimmed() + texts::InvalidAddressTail);
            Connecting = 0;
            return;
        }
        HostAddress = *address;
        Chat_Client.open(HostAddress);
    } catch (const AppError&) {
        // No attempt is under way, so nothing else would ever end it.
        Connecting = 0;
        throw;
    }
    Log(HostAddress + texts::ConnectingTail);
    view.focusInput();
}

// The user's disconnect gives a pending attempt up: it ends as an attempt that failed.
void TChatWindow::CancelAttempt() {
    Log(texts::ServerNotFound);
    Chat_Client.connection()->close(CloseReason::User);
}

void TChatWindow::Chat_ClientConnect(Connection& c) {
    Log(texts::ConnectDone);
    view.setButtonCaption(texts::SendCaption);
    Connected = 1;
    SetMenus(false);
    view.setPopupItemVisible(PopupItem::KickUser, false);
    view.copyInputSelection();
    view.setInputText({});
    joinDone = false;
    hostRosterCapped = false;
    previousCommand.clear();
    addressRequests = 0;
    c.sendMessage("j" + MyName);
    settings_store::write(QStringLiteral("Last IP"), HostAddress);
    SetCaption(texts::AppTitle + "    [" + MyName + "]");
}

void TChatWindow::ClientEnded() {
    const bool joined = Connected;
    if (joined)
        Log(UserClosed ? texts::UserDisconnected : texts::ConnectionLost);
    view.setButtonCaption(texts::ConnectCaption);
    Connecting = Connected = UserClosed = 0;
    view.rosterClear();
    Users.Clear();
    FileOffersEnded();
    view.setAutoPopup(false);
    SetMenus(true);
    Log({});
    SetCaption(texts::AppTitle);
    if (onClientEnded)
        onClientEnded(joined);
}

namespace {

QByteArray errorLine(ErrorEvent kind) {
    switch (kind) {
    case ErrorEvent::General:
        return "General Error.";
    case ErrorEvent::Send:
        return "Send Error.";
    case ErrorEvent::Receive:
        return "Receive Error.";
    case ErrorEvent::Connect:
        return texts::ServerNotFound;
    case ErrorEvent::Disconnect:
        return "Disconnect Error.";
    case ErrorEvent::Accept:
        return "Accept Error";
    }
    return {};
}

} // namespace

void TChatWindow::Chat_ClientError(Connection& c, ErrorEvent kind, int& errorCode) {
    Log(errorLine(kind));
    c.close(CloseReason::User);
    errorCode = 0;
}
