// The connecting socket component of a participant, one connection at a time:
//  - open starts a non-blocking connection to a dotted address, with no name lookup, and returns
//    at once with isActive() still false; a request that fails at once closes the socket, which
//    fires onDisconnect inside the open, and then raises AppError;
//  - once connected, isActive() becomes true and onConnect fires; an attempt that fails later
//    fires onError with the connect kind and leaves the socket open until it is closed; so does
//    an attempt that has not connected within the attempt time-out (ETIMEDOUT);
//  - the host's normal close makes isActive() false and fires onDisconnect;
//  - a reset fires onError with the disconnect kind, then closes the connection unless the
//    handler already did; a failing send or receive fires onError,
//    then closes the connection unless the handler already did, both after the handler in which
//    it failed has returned and before the next socket event;
//  - closing a connection fires onDisconnect synchronously inside the close; close() of the
//    component acts only while connected;
//  - an error that the handler leaves unhandled (errorCode not zeroed) is reported as an error.
#pragma once

#include "chat_port.h"
#include "connection.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class ClientSocket : public QObject, private ConnectionOwner {
public:
    std::function<void(Connection&)> onConnect;
    std::function<void(Connection&)> onDisconnect;
    std::function<void(Connection&)> onRead;
    std::function<void(Connection&, ErrorEvent, int& errorCode)> onError;

    // How long an attempt may take before it fails: about what the platform the program was first
    // written for waits (21 s) before its connect fails; Linux alone would wait over two minutes.
    static constexpr std::chrono::milliseconds AttemptTimeout{20000};

    ClientSocket();
    ~ClientSocket() override;

    void setPort(quint16 port) { port_ = port; }
    // For the tests: another time-out for the attempts that start from now on.
    void setAttemptTimeout(std::chrono::milliseconds timeout) { attemptTimer_.setInterval(timeout); }
    bool isActive() const { return active_; }
    void open(const QByteArray& address);
    // Takes a descriptor whose connection is under way or made, as open does after its connect
    // request: onConnect fires once it is writable. Tests hand it one end of a socket pair.
    void adopt(int descriptor);
    void close();
    // The connection of the attempt or of the chat; null when there is none.
    Connection* connection() const { return connection_; }

private:
    void connectionReadable(Connection& c) override;
    void connectionFailed(Connection& c, ErrorEvent kind, int code) override;
    void connectionClosing(Connection& c) override;
    void connectionAttemptDone(Connection& c, int code) override;
    void attemptTimedOut();

    quint16 port_ = ChatPort;
    bool active_ = false;
    Connection* connection_ = nullptr;
    QTimer attemptTimer_; // runs while an attempt is under way
};
