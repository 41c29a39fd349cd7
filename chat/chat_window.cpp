// Construction, start-up and the window-wide helpers of the chat window.
#include "main.h"

#include "platform/settings_store.h"
#include "texts.h"

// Each handler captures this, so the window must stay at its address for as long as the server,
// the client or the responder can call it. The view is held by reference and must outlive the
// window.
TChatWindow::TChatWindow(ChatView& view) : view(view) {
    Chat_Server.onListen = [this] { Chat_ServerListen(); };
    Chat_Server.onClientConnect = [this](Connection& c) { Chat_ServerClientConnect(c); };
    Chat_Server.onClientDisconnect = [this](Connection& c) { Chat_ServerClientDisconnect(c); };
    Chat_Server.onClientRead = [this](Connection& c) { Chat_ServerClientRead(c); };
    Chat_Server.onClientError = [this](Connection& c, ErrorEvent k, int& e) { Chat_ServerClientError(c, k, e); };
    Chat_Server.onAcceptError = [this](int code) { chatServerAcceptError(code); };
    Chat_Server.onAddressLimit = [this](const QByteArray& address) { chatServerAddressLimit(address); };
    Chat_Server.onUnjoinedEnded = [this] { chatServerUnjoinedEnded(); };
    Chat_Server.onReadSlowed = [this](const Connection& c) { logReadSlowed(c); };
    Chat_Client.onConnect = [this](Connection& c) { Chat_ClientConnect(c); };
    Chat_Client.onDisconnect = [this](Connection& c) { Chat_ClientDisconnect(c); };
    Chat_Client.onRead = [this](Connection& c) { Chat_ClientRead(c); };
    Chat_Client.onError = [this](Connection& c, ErrorEvent k, int& e) { Chat_ClientError(c, k, e); };
    discoveryResponder.announcement = [this] { return announcement(); };
}

void TChatWindow::setPort(quint16 port) {
    chatPort = port;
    Chat_Server.setPort(port);
    Chat_Client.setPort(port);
}

// The own name comes from the override, else from the stored setting, else from the computer's
// name.
void TChatWindow::FormCreate() {
    view.setInputText({});
    view.logClear();
    view.logAppend(texts::AppTitle + "  presented by " + texts::Credit);
    if (!nameOverride.isEmpty()) {
        MyName = nameOverride;
    } else {
        MyName = settings_store::read(QStringLiteral("UserName"));
        if (MyName.isEmpty())
            MyName = computerName();
    }
    MyName = rosterName(MyName);
    // Tested after the cut, so whichever source gave the name, an empty result still ends in the
    // default.
    if (MyName.isEmpty())
        MyName = texts::DefaultName;
    setCaption(texts::AppTitle);
}

// Stores the name already cut to the roster's limit; the roster and the peers are not told here.
void TChatWindow::changeUserName(const QByteArray& name) {
    MyName = rosterName(name);
    settings_store::write(QStringLiteral("UserName"), MyName);
}

// Every copy keeps a name in a roster field of 255 bytes: a longer own name, from wherever it
// came, would show differently on every peer and could push the host's lines past their limit.
QByteArray TChatWindow::rosterName(QByteArrayView name) {
    return cp932::truncated(name, TUserNode::NameField - 1);
}

void TChatWindow::setCaption(const QByteArray& caption) {
    view.setCaption(caption);
    // Reads the caption back from the view, so the application title follows what the window
    // really holds.
    view.setApplicationTitle(view.caption());
}

void TChatWindow::setMenus(bool enabled) {
    view.setMenuEnabled(MenuCommand::StartOnServer, enabled);
    view.setMenuEnabled(MenuCommand::ToServer, enabled);
    view.setMenuEnabled(MenuCommand::UserName, enabled);
}

// Select also makes the entry the current one, so a Users.Name() or Users.Remove() that follows
// acts on this index.
QByteArray TChatWindow::itemText(std::int32_t index, bool away) {
    QByteArray text = Users.Select(index).Name();
    if (away)
        text += texts::AwayMark;
    return text;
}

std::int32_t TChatWindow::appendUser(const QByteArray& name) {
    const std::int32_t index = Users.Add();
    Users.Select(index).SetName(name);
    // The item shows the name as the entry holds it, cut to its field, so that the two agree.
    view.rosterAdd(Users.Name());
    return index;
}

// Counts dots and nothing else, so "a.b.c.d" passes; dialableAddress is the one that checks the
// numbers.
bool TChatWindow::IsDottedAddress(QByteArrayView text) { return text.count('.') == 3; }

std::optional<QByteArray> TChatWindow::dialableAddress(QByteArrayView text) {
    const QByteArray trimmed = text.toByteArray().trimmed();
    const QByteArrayList numbers = trimmed.split('.');
    if (numbers.size() != 4)
        return std::nullopt;
    QByteArrayList written;
    for (const QByteArray& number : numbers) {
        int value = 0;
        for (const char c : number) {
            // The limit is tested at each digit, so the value never exceeds 255 * 10 + 9 = 2559
            // and a long run of digits cannot overflow it.
            if (c < '0' || c > '9' || (value = value * 10 + (c - '0')) > 255)
                return std::nullopt;
        }
        // An empty part, as in "1..2.3", runs no digit loop and would otherwise be written as 0.
        if (number.isEmpty())
            return std::nullopt;
        written.append(QByteArray::number(value));
    }
    return written.join('.');
}

bool TChatWindow::isIPv4Address(QByteArrayView text) {
    const std::optional<QByteArray> address = dialableAddress(text);
    return address && *address == text;
}
