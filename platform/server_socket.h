// The listening socket component of the host: accepts every connection at once and reports each
// connection's events on the event loop's thread, the way the chat's handlers expect them:
//  - open fires onListen inside the open, after binding and before listening, with isActive()
//    already true; a failing open raises AppError after closing what it had opened;
//  - a connection is in connection(i) before onClientConnect fires for it, and stays listed,
//    closed, until the event handling in progress has finished;
//  - a peer's normal close fires onClientDisconnect while the connection is still open;
//  - a reset fires onClientError with the disconnect kind and nothing else; a failing send or
//    receive fires onClientError, then onClientDisconnect, both after the handler in which it
//    failed has returned and before the next socket event;
//  - an error that the handler leaves unhandled (errorCode not zeroed) is reported as an error;
//  - close() closes every connection silently, then the listening socket.
#pragma once

#include "connection.h"

#include <QObject>
#include <QList>
#include <functional>

class ServerSocket : public QObject, private ConnectionOwner, private socket_events::Handler {
public:
    static constexpr quint16 DefaultPort = 6969;
    static constexpr int Backlog = 5;
    // Connections taken per readiness notice of the listening socket.
    static constexpr int AcceptsPerNotice = 64;
    // After an accept failed for want of resources (descriptors), accepting pauses this long.
    static constexpr int AcceptPauseMs = 200;

    std::function<void()> onListen;
    std::function<void(Connection&)> onClientConnect;
    std::function<void(Connection&)> onClientDisconnect;
    std::function<void(Connection&)> onClientRead;
    std::function<void(Connection&, ErrorEvent, int& errorCode)> onClientError;
    // An accept that failed; reported once until an accept succeeds again.
    std::function<void(int code)> onAcceptError;

    ServerSocket() = default;
    ~ServerSocket() override;

    void setPort(quint16 port) { port_ = port; }
    // The port actually bound: the one set, or the one the system chose for port 0.
    quint16 boundPort() const;
    bool isActive() const { return active_; }
    void open();
    void close();
    // Takes a connected descriptor as the next connection, as an accept does: listed, then
    // onClientConnect. Tests hand it one end of a socket pair to reach the read path without TCP.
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
    // The listening socket is readable: newcomers are waiting.
    void socketReadable() override { acceptPending(); }
    void socketWritable() override {}
    void acceptPending();
    void pauseAccepting();
    void releaseClosed();

    quint16 port_ = DefaultPort;
    int descriptor_ = -1;
    bool active_ = false;
    bool acceptFailing_ = false;
    bool releaseQueued_ = false;
    QList<Connection*> connections_;
    BroadcastLog log_;
};
