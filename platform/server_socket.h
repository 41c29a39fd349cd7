// The listening socket component of the host: accepts every connection at once and reports each
// connection's events on the event loop's thread, the way the chat's handlers expect them:
//  - open fires onListen inside the open, after binding and before listening, with isActive()
//    already true; a failing open raises AppError after closing what it had opened;
//  - a connection is in connection(i) before onClientConnect fires for it, and stays listed,
//    closed, until the event handling in progress has finished;
//  - a peer's normal close fires onClientDisconnect while the connection is still open;
//  - a reset fires onClientError with the disconnect kind; then a connection that never joined
//    closes (onClientDisconnect) and one that joined ends as a send error; a failing send or
//    receive fires onClientError, then onClientDisconnect, both after the handler in which it
//    failed has returned and before the next socket event;
//  - one address holds at most MaxConnectionsPerAddress connections: one more is closed as it is
//    accepted, without events, and onAddressLimit fires once for that address;
//  - an accepted connection is read at most as fast as its ReadAllowance lets it; onReadSlowed
//    fires once for a connection whose messages began to wait for it;
//  - while accepts fail for want of descriptors, connections that have not joined within
//    UnjoinedGraceMs are ended, oldest first (onClientDisconnect), to make room;
//  - an error that the handler leaves unhandled (errorCode not zeroed) is reported as an error;
//  - close() closes every connection silently, then the listening socket.
#pragma once

#include "chat_port.h"
#include "connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <limits>

class ServerSocket : public QObject, private ConnectionOwner, private socket_events::Handler {
public:
    // The system cuts the backlog to its own maximum: a burst of newcomers waits in the system's
    // queue rather than in connection retries that back off for seconds.
    static constexpr int Backlog = std::numeric_limits<int>::max();
    // Connections taken per readiness notice of the listening socket.
    static constexpr int AcceptsPerNotice = 64;
    // After an accept failed for want of resources (descriptors), accepting pauses this long.
    static constexpr int AcceptPauseMs = 200;
    // Connections from one address: dozens of copies behind one router fit many times over, and
    // one address cannot take every descriptor or the whole roster.
    static constexpr int MaxConnectionsPerAddress = 256;
    // A connection that has not sent "j" within this time may be ended when descriptors run out:
    // a real newcomer joins within a second; an idle one only holds a descriptor.
    static constexpr qint64 UnjoinedGraceMs = 30000;
    // Connections ended per failed accept to make room.
    static constexpr int UnjoinedEndedPerAccept = 16;
    // Descriptors kept free for the program's own needs (a log file, a pipe of the runtime):
    // held open while accepts succeed, given back the moment one fails for want of descriptors.
    static constexpr int ReservedDescriptors = 8;
    // The table of descriptors is grown to this many when the server opens: the roster's 10,000
    // entries and the connections still joining, with no stalled accept on the way there.
    static constexpr int PreparedDescriptors = 16384;

    std::function<void()> onListen;
    std::function<void(Connection&)> onClientConnect;
    std::function<void(Connection&)> onClientDisconnect;
    std::function<void(Connection&)> onClientRead;
    std::function<void(Connection&, ErrorEvent, int& errorCode)> onClientError;
    // An accept that failed; reported once until an accept succeeds again.
    std::function<void(int code)> onAcceptError;
    // A connection refused for its address's share (dotted IPv4 text); once per address.
    std::function<void(const QByteArray& address)> onAddressLimit;
    // A connection sends faster than it is read: its messages wait from now on; once for it.
    std::function<void(Connection&)> onReadSlowed;
    // Connections are being ended because they had not joined while descriptors ran out; once
    // while the server is open.
    std::function<void()> onUnjoinedEnded;

    ServerSocket() = default;
    ~ServerSocket() override;

    void setPort(quint16 port) { port_ = port; }
    // The port actually bound: the one set, or the one the system chose for port 0.
    quint16 boundPort() const;
    bool isActive() const { return active_; }
    void open();
    void close();
    // Takes a connected descriptor as the next connection, as an accept does: listed, then
    // onClientConnect, but read as fast as it sends. Tests and the fuzzer hand it one end of a
    // socket pair to reach the read path without TCP.
    void adopt(int descriptor);

    int connectionCount() const { return int(connections_.size()); }
    Connection* connection(int index) const { return connections_.at(index); }

    // A message for many of the connections, stored once (platform/broadcast_log.h): for every
    // connection that takes messages, or for those the audience names.
    void broadcast(QByteArrayView text, BroadcastLog::Audience audience = {}) { log_.append(text, audience); }

private:
    void connectionReadable(Connection& c) override;
    void connectionFailed(Connection& c, ErrorEvent kind, int code) override;
    void connectionClosing(Connection& c) override;
    void connectionAttemptDone(Connection&, int) override {}
    void connectionSlowed(Connection& c) override;
    // The listening socket is readable: newcomers are waiting.
    void socketReadable() override { acceptPending(); }
    void socketWritable() override {}
    void acceptPending();
    void acceptFailed(int code);
    void pauseAccepting();
    void resumeAccepting();
    bool admitAddress(quint32 address);
    enum class Reading { Allowed, Unlimited };
    void take(int descriptor, quint32 address, Reading reading);
    void forgetAddress(const Connection& c);
    void endUnjoined();
    bool takeReserve();
    void giveBackReserve();
    void releaseClosed();

    quint16 port_ = ChatPort;
    int descriptor_ = -1;
    bool active_ = false;
    bool acceptFailing_ = false;
    bool releaseQueued_ = false;
    bool unjoinedLogged_ = false;
    QList<Connection*> connections_;
    // Each accepted connection's address, and how many connections each address holds.
    QHash<const Connection*, quint32> addressOf_;
    QHash<quint32, int> perAddress_;
    QSet<quint32> addressLimitLogged_;
    QList<int> reserve_;
    BroadcastLog log_;
};
