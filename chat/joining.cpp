// The participant's connection: the connect action, the connection's events, its end.
#include "main.h"

#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "texts.h"

void TChatWindow::connectAction() {
    if (Connecting) { // a corrected address waits until the user has given the attempt up
        log(HostAddress + texts::AttemptUnderWayTail);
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
            log(texts::NoAddress);
            Connecting = 0;
            return;
        }
        // A typo would otherwise reach the dotted-quad conversion, which makes a broadcast address
        // of most texts: no attempt is made for it.
        const std::optional<QByteArray> address = dialableAddress(view.inputText());
        if (!address) {
            log(texts::InvalidAddressHead + view.inputText().trimmed() + texts::InvalidAddressTail);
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
    log(HostAddress + texts::ConnectingTail);
    view.focusInput();
}

// The user's disconnect gives a pending attempt up: it ends as an attempt that failed.
void TChatWindow::cancelAttempt() {
    log(texts::ServerNotFound);
    Chat_Client.connection()->close(CloseReason::User);
}

void TChatWindow::Chat_ClientConnect(Connection& c) {
    log(texts::ConnectDone);
    view.setButtonCaption(texts::SendCaption);
    Connected = 1;
    setMenus(false);
    view.setPopupItemVisible(PopupItem::KickUser, false);
    view.copyInputSelection();
    view.setInputText({});
    participantState = {};
    c.sendMessage("j" + MyName);
    settings_store::write(QStringLiteral("Last IP"), HostAddress);
    setCaption(texts::AppTitle + "    [" + MyName + "]");
}

void TChatWindow::clientEnded() {
    const bool joined = Connected;
    if (joined)
        log(UserClosed ? texts::UserDisconnected : texts::ConnectionLost);
    view.setButtonCaption(texts::ConnectCaption);
    Connecting = Connected = UserClosed = 0;
    view.rosterClear();
    Users.Clear();
    fileOffersEnded();
    view.setAutoPopup(false);
    setMenus(true);
    log({});
    setCaption(texts::AppTitle);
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
    log(errorLine(kind));
    c.close(CloseReason::User);
    errorCode = 0;
}
