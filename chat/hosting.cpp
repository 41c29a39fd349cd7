// The host: starting and stopping the server, and the events of its participants' connections.
#include "main.h"

#include "platform/app_error.h"
#include "platform/own_address.h"
#include "platform/settings_store.h"
#include "texts.h"

void TChatWindow::mmStartOnServerClick() {
    if (isHosting())
        return;
    // A pending attempt ends first, so that its late events never land on a hosting window.
    if (Connecting && !isJoined() && Chat_Client.connection())
        Chat_Client.connection()->close(CloseReason::User);
    try {
        Chat_Server.open();
    } catch (const AppError&) {
        if (Users.Count() > 0) // listening failed after the listen handler set up the hosting view
            clearHostingView();
        throw;
    }
    if (HostAddress.isEmpty()) {
        Chat_Server.close();
        return;
    }
    setMenus(false);
    view.setInputText({});
    startDiscovery();
}

void TChatWindow::startDiscovery() {
    if (!settings_store::readDiscoverable())
        return;
    // The same number as the chat's TCP port: a joining copy asks on the port it would join on.
    const quint16 port = Chat_Server.boundPort();
    if (!discoveryResponder.open(port))
        log(texts::NotDiscoverable + QByteArray::number(port) + " (" +
            cp932::fromUnicode(discoveryResponder.errorText()) + ")");
}

void TChatWindow::setDiscoverable(bool on) {
    settings_store::writeDiscoverable(on);
    if (!isHosting())
        return;
    if (on && !discoveryResponder.isOpen())
        startDiscovery();
    else if (!on)
        discoveryResponder.close();
}

std::optional<discovery::Announcement> TChatWindow::announcement() const {
    if (!isHosting())
        return std::nullopt;
    discovery::Announcement host;
    host.tcpPort = Chat_Server.boundPort();
    host.participants = quint16(qMin(Users.Count(), 0xFFFF));
    host.address = QHostAddress(QString::fromLatin1(HostAddress)).toIPv4Address();
    host.name = cp932::truncated(MyName, discovery::MaxNameBytes);
    return host;
}

void TChatWindow::Chat_ServerListen() {
    HostAddress.clear();
    HostAddress = own_address::find();
    if (HostAddress.isEmpty()) {
        log(texts::NoTcpIp);
        return;
    }
    log(texts::ServerStartedHead + HostAddress + texts::ServerStartedTail);
    log(texts::WaitingForClients);
    appendUser(MyName);
    MyIndex = 0;
    view.setButtonCaption(texts::SendCaption);
    view.setPopupItemVisible(PopupItem::KickUser, true);
    setCaption(texts::AppTitle + "    [" + MyName + "](" + HostAddress + texts::HostingTail);
}

void TChatWindow::mmDisconnectClick() {
    if (isHosting()) {
        discoveryResponder.close();
        Chat_Server.close();
        clearHostingView({texts::ServerClosed, {}});
    }
    if (isJoined()) {
        UserClosed = 1;
        Chat_Client.close();
    } else if (isConnecting()) {
        cancelAttempt();
    }
}

// Back to the idle view, from hosting or from a start whose listening failed. The stop action's
// log lines come after the roster and the menus, before the button and the caption.
void TChatWindow::clearHostingView(const QByteArrayList& logLines) {
    view.rosterClear();
    Users.Clear();
    fileOffersEnded();
    hostState = {}; // the server closed its connections without their events
    setMenus(true);
    view.setAutoPopup(false);
    for (const QByteArray& line : logLines)
        log(line);
    view.setButtonCaption(texts::ConnectCaption);
    setCaption(texts::AppTitle);
}

void TChatWindow::Chat_ServerClientConnect(Connection& c) { c.sendMessage("v1"); }

void TChatWindow::Chat_ServerClientDisconnect(Connection& c) {
    hostState.capLogged.erase(&c);
    // Every entry of the connection goes: one that sent "j" twice has two, each announced.
    for (std::int32_t n; (n = Users.indexOf(&c)) > 0;) {
        const QByteArray name = Users.Select(n).Name();
        countAddressEntry(Users.Address(), -1);
        Users.Remove();
        log("<" + name + texts::LeaveTail);
        view.rosterDelete(n);
        sendRosterMessage("d" + QByteArray::number(n));
    }
}

namespace {

const char* clientErrorLine(ErrorEvent kind) {
    switch (kind) {
    case ErrorEvent::General:
        return "Client General Error.";
    case ErrorEvent::Send:
        return "Client Send Error.";
    case ErrorEvent::Receive:
        return "Client Receive Error.";
    case ErrorEvent::Connect:
        return "Client Connect Error.";
    case ErrorEvent::Disconnect:
        return "Client Disconnect Error.";
    case ErrorEvent::Accept:
        return "Client Accept Error";
    }
    return "";
}

} // namespace

void TChatWindow::Chat_ServerClientError(Connection& c, ErrorEvent kind, int& errorCode) {
    if (kind == ErrorEvent::Send && c.endingReason() == CloseReason::SendBudget)
        logSendBudget(c);
    log(clientErrorLine(kind));
    errorCode = 0;
}

// Once for the run: a host under attack would repeat it for every connection the budget ends,
// and each of those has its own error line.
void TChatWindow::logSendBudget(const Connection& c) {
    if (std::exchange(sendBudgetLogged, true))
        return;
    log(texts::SendBudgetHead + whoIs(c) + texts::RosterFullTail);
}

// Once per connection, as the server reports it.
void TChatWindow::logReadSlowed(const Connection& c) {
    log(texts::ReadSlowedHead + whoIs(c) + texts::ReadSlowedTail);
}

// A connection as a limit's log line names it: the name of its first entry, else its address.
QByteArray TChatWindow::whoIs(const Connection& c) {
    const std::int32_t n = Users.indexOf(&c);
    return n > 0 ? Users.Select(n).Name() : c.peerAddress();
}

void TChatWindow::chatServerAcceptError(int) {
    log("Client Accept Error");
}

void TChatWindow::chatServerAddressLimit(const QByteArray& address) {
    log(texts::ConnectionsPerAddressHead + address + texts::ConnectionsPerAddressTail);
}

void TChatWindow::chatServerUnjoinedEnded() {
    log(texts::UnjoinedEnded);
}
