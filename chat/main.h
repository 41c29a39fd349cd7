// TChatWindow: the chat's state and every handler of hosting, joining and the conversation.
// It changes the window only through the view surface (ChatView), so that the same logic runs
// behind the desktop window, the headless console and the tests.
#pragma once

#include "chat_view.h"
#include "host_state.h"
#include "join_sequence.h"
#include "participant_state.h"
#include "platform/client_socket.h"
#include "platform/discovery_responder.h"
#include "platform/server_socket.h"
#include "roster/Tslist.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace file_offer {
struct Offer;
}

class TChatWindow {
public:
    explicit TChatWindow(ChatView& view);
    TChatWindow(const TChatWindow&) = delete;
    TChatWindow& operator=(const TChatWindow&) = delete;

    // Start-up: the port of both roles and a chat name that replaces the stored one for this run.
    void setPort(quint16 port);
    quint16 port() const { return chatPort; }
    void setNameOverride(const QByteArray& name) { nameOverride = name; }
    void FormCreate();

    // States, read from the two sockets and Connecting.
    bool isHosting() const { return Chat_Server.isActive(); }
    bool isJoined() const { return Chat_Client.isActive(); }
    bool isConnecting() const { return !isHosting() && !isJoined() && Connecting; }
    bool isIdle() const { return !isHosting() && !isJoined() && !Connecting; }

    // Commands of the window and its menus.
    void Button1Click();
    void mmToServerClick() { Button1Click(); }
    void mmStartOnServerClick();
    void mmDisconnectClick();
    void changeUserName(const QByteArray& name);
    // The user's choice whether a host answers discovery queries: stored, and in force at once.
    void setDiscoverable(bool on);
    // The window is closing: the sockets close without the view changes of the commands.
    void closeServer() {
        discoveryResponder.close();
        Chat_Server.close();
    }
    void closeClient() { Chat_Client.close(); }

    // Roster actions.
    void ListBox1Click();
    void PopupMenu1Popup();
    void pmSendMsgClick();
    void pmBeepClick();
    void pmSendIPClick();
    void pmKickUserClick();

    // Away state: the program as a whole became the active application, or stopped being it.
    void WMActivateApp(bool active);

    // Private message window. The selected entry while a chat runs: for the caption, and to know
    // whether the person has changed (an index moves when someone before it leaves).
    struct Recipient {
        EntryId entry;
        QByteArray name;
    };
    std::optional<Recipient> privateMessageRecipient();
    // The roster index of a private message's sender, for a reply; -1 when the sender has left,
    // which the log says.
    std::int32_t replyIndex(EntryId sender, const QByteArray& name);
    enum class SendOutcome { NoLines, NoSelection, Sent };
    SendOutcome sendPrivateMessage(const QByteArrayList& lines);

    // Files (file_offers.cpp). The entry an offer goes to, named by its id: a large file is hashed
    // first, and meanwhile the entries before it may leave. 0 for none.
    EntryId followEntry(std::int32_t index);
    // Sends the offer's private message to the entry, wherever it is now; false when it has left.
    bool sendFileOffer(EntryId recipient, const file_offer::Offer& offer);
    // Where the receiver reaches this copy: the local address of the connection to the host, or
    // the host's own announced address.
    QByteArray fileOfferAddress() const;
    // An offer arrived in a private message, from the named participant.
    std::function<void(const QByteArray& sender, const file_offer::Offer& offer)> onFileOffer;
    // The chat ended (the host stopped, the connection to it ended): this copy's offers end.
    std::function<void()> onChatEnded;

    static bool IsDottedAddress(QByteArrayView text);
    // An address as a user types or pastes it, or as "Last IP" holds it, in the form the chat
    // dials: blanks and line breaks around it trimmed, four decimal numbers from 0 to 255 joined
    // by three full stops (a leading zero is decimal, as the user means it), written back without
    // leading zeros, which the dotted-quad conversion would read as octal. Nothing for any other
    // text: no attempt is made.
    static std::optional<QByteArray> dialableAddress(QByteArrayView text);
    // An address exactly in that form, as a host's answer must be: nothing trimmed, no zero added.
    static bool isIPv4Address(QByteArrayView text);

    // Called when the client connection or attempt has ended and the window is idle again;
    // joined tells whether the connection had been made.
    std::function<void(bool joined)> onClientEnded;

    // The state as the window, the console and the tests read it; only the chat's own handlers
    // change it.
    std::int32_t myIndex() const { return MyIndex; }
    const QByteArray& myName() const { return MyName; }
    const QByteArray& hostAddress() const { return HostAddress; }
    const QByteArray& serverVersion() const { return ServerVersion; }
    std::int32_t connecting() const { return Connecting; }
    std::int32_t connected() const { return Connected; }
    std::int32_t userClosed() const { return UserClosed; }
    std::int32_t inRead() const { return InRead; }
    const TUserList& users() const { return Users; }
    const ServerSocket& chatServer() const { return Chat_Server; }
    const ClientSocket& chatClient() const { return Chat_Client; }

    // What tests and fuzzing stage that no peer can (a connection adopted as made, a listen that
    // fails after its bind, a shorter attempt) goes through this one door: tests/support/chat_access.h.
    friend struct ChatAccess;

private:
    // State fields.
    std::int32_t MyIndex = 0;
    QByteArray MyName;
    QByteArray LastCommand;
    QByteArray LastArgument;
    QByteArray HostAddress;
    QByteArray ServerVersion;
    std::int32_t Connecting = 0;
    std::int32_t Connected = 0;
    std::int32_t UserClosed = 0;
    std::int32_t InRead = 0;
    TUserList Users;

    ServerSocket Chat_Server;
    ClientSocket Chat_Client;

    using Dispatcher = void (TChatWindow::*)(QByteArrayView message, Connection& c);
    using Branch = void (TChatWindow::*)(Connection& c);

    // Caption rule: the caption, then the application title read back from it.
    void setCaption(const QByteArray& caption);
    void log(const QByteArray& line) { view.logAppend(line); }
    void logBadIndex(QByteArrayView text);
    std::optional<std::int32_t> indexArgument(QByteArrayView text);
    bool inRoster(std::int32_t index) const { return index >= 0 && index < Users.Count(); }
    QByteArray itemText(std::int32_t index, bool away);
    // A new last user, in the roster and the roster view; returns its index.
    std::int32_t appendUser(const QByteArray& name);
    void setMenus(bool enabled);
    bool takeFileOffer(std::int32_t sender, QByteArrayView text);
    void fileOffersEnded();
    void showMessageBlock(const QByteArray& head, const QByteArray& name, const QByteArrayList& lines);
    static QByteArrayList linesOf(QByteArrayView text);
    static QByteArray rosterName(QByteArrayView name);

    // Reading, shared by both roles.
    void Chat_ServerClientRead(Connection& c);
    void Chat_ClientRead(Connection& c);
    void readMessages(Connection& c, const QByteArray& warning, Dispatcher dispatch);
    void setLastCommand(QByteArrayView message);

    // Hosting.
    void Chat_ServerListen();
    void Chat_ServerClientConnect(Connection& c);
    void Chat_ServerClientDisconnect(Connection& c);
    void Chat_ServerClientError(Connection& c, ErrorEvent kind, int& errorCode);
    void chatServerAcceptError(int code);
    void chatServerAddressLimit(const QByteArray& address);
    void chatServerUnjoinedEnded();
    void logSendBudget(const Connection& c);
    void logReadSlowed(const Connection& c);
    QByteArray whoIs(const Connection& c);
    void clearHostingView(const QByteArrayList& logLines = {});
    // Answering discovery queries while hosting, when the setting allows it.
    void startDiscovery();
    std::optional<discovery::Announcement> announcement() const;
    void ServerDispatch(QByteArrayView message, Connection& sender);
    std::int32_t senderIndex(const Connection& sender);
    void sendToEveryConnection(QByteArrayView text);
    void sendRosterMessage(QByteArrayView text, const Connection* except = nullptr);
    void serverBeep(Connection& sender);
    void serverBack(Connection& sender) { serverAway(sender, false); }
    void serverAddress(Connection& sender);
    void serverJoin(Connection& sender);
    void serverPrivate(Connection& sender);
    void serverGone(Connection& sender) { serverAway(sender, true); }
    void serverAway(Connection& sender, bool away);
    bool admitJoin(Connection& sender);
    void refuseJoin(Connection& sender, const QByteArray& reason);
    void countAddressEntry(const QByteArray& address, int change);
    void sendJoinSequence(Connection& sender);

    // Joining.
    void connectAction();
    void cancelAttempt();
    void Chat_ClientConnect(Connection& c);
    void Chat_ClientDisconnect(Connection&) { clientEnded(); }
    void clientEnded();
    void Chat_ClientError(Connection& c, ErrorEvent kind, int& errorCode);
    void ClientDispatch(QByteArrayView message, Connection& host);
    void clientEntry(Connection& host);
    void clientBeep(Connection& host);
    void clientBack(Connection&) { clientAway(false); }
    void clientLeave(Connection& host);
    void clientAddress(Connection& host);
    void clientJoin(Connection& host);
    void clientPrivate(Connection& host);
    void clientVersion(Connection& host);
    void clientGone(Connection&) { clientAway(true); }
    void clientAway(bool away);
    void clientJoinDone(Connection& host);
    void noticeOwnActivation(Connection& host, bool active);
    bool roomForHostEntry();

    ChatView& view;
    QByteArray nameOverride;
    quint16 chatPort = ChatPort;
    DiscoveryResponder discoveryResponder;
    // Each role's own state, besides the state fields and the roster, for one run of hosting and
    // one connection to a host.
    HostState hostState;
    ParticipantState participantState;
    // The program is the active application, as the last activation notice said.
    bool programActive = true;
    // How long a participant's address requests stay outstanding without any answer: only
    // against a host that never answers, far beyond an answer that waits behind a slow link's
    // queued chat lines.
    static constexpr std::chrono::seconds AddressAnswerTime{60};
    void askForAddress(int index);
    bool takeAddressRequest();
    // The budget of all connections' unsent bytes acted, and that was logged: once for the run,
    // over every run of hosting.
    bool sendBudgetLogged = false;
    ReadyJoinSequence joinSequence; // the host's answer to a newcomer, kept ready
};
