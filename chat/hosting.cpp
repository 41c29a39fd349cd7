// The host: starting and stopping the server, and the events of its participants' connections.
#include "main.h"

#include "platform/app_error.h"
#include "platform/own_address.h"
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
            ClearHostingView();
        throw;
    }
    if (HostAddress.isEmpty()) {
        Chat_Server.close();
        return;
    }
    SetMenus(false);
    view.setInputText({});
}

void TChatWindow::Chat_ServerListen() {
    HostAddress.clear();
    HostAddress = own_address::find();
    if (HostAddress.isEmpty()) {
        Log(texts::NoTcpIp);
        return;
    }
    Log(texts::ServerStartedHead + HostAddress + texts::ServerStartedTail);
    Log(texts::WaitingForClients);
    AppendUser(MyName);
    MyIndex = 0;
    view.setButtonCaption(texts::SendCaption);
    view.setPopupItemVisible(PopupItem::KickUser, true);
    SetCaption(texts::AppTitle + "    [" + MyName + "](" + HostAddress + texts::HostingTail);
}

void TChatWindow::mmDisconnectClick() {
    if (isHosting()) {
        Chat_Server.close();
        ClearHostingView();
        Log(texts::ServerClosed);
        Log({});
    }
    if (isJoined()) {
        UserClosed = 1;
        Chat_Client.close();
    }
}

// Back to the idle view, from hosting or from a start whose listening failed.
void TChatWindow::ClearHostingView() {
    view.rosterClear();
    Users.Clear();
    capLogged.clear(); // the server closed its connections without their events
    SetMenus(true);
    view.setAutoPopup(false);
    view.setButtonCaption(texts::ConnectCaption);
    SetCaption(texts::AppTitle);
}

void TChatWindow::Chat_ServerClientConnect(Connection& c) { c.sendMessage("v1"); }

void TChatWindow::Chat_ServerClientDisconnect(Connection& c) {
    capLogged.erase(&c);
    // Every entry of the connection goes: one that sent "j" twice has two, each announced.
    for (;;) {
        std::int32_t n = 1;
        while (n < Users.Count() && Users.Select(n).Socket() != &c)
            ++n;
        if (n >= Users.Count())
            return;
        const QByteArray name = Users.Name();
        Users.Remove();
        Log("<" + name + texts::LeaveTail);
        view.rosterDelete(n);
        SendRosterMessage("d" + QByteArray::number(n));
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

void TChatWindow::Chat_ServerClientError(Connection&, ErrorEvent kind, int& errorCode) {
    Log(clientErrorLine(kind));
    errorCode = 0;
}

void TChatWindow::Chat_ServerAcceptError(int) { Log("Client Accept Error"); }
