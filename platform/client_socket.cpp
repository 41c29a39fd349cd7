#include "client_socket.h"

#include "app_error.h"
#include "socket_error.h"
#include "socket_system.h"

ClientSocket::ClientSocket() {
    attemptTimer_.setSingleShot(true);
    attemptTimer_.setInterval(AttemptTimeout);
    connect(&attemptTimer_, &QTimer::timeout, this, &ClientSocket::attemptTimedOut);
}

ClientSocket::~ClientSocket() {
    if (connection_)
        connection_->close(CloseReason::ComponentClosing);
}

void ClientSocket::open(const QByteArray& address) {
    const int fd = socket_system::openStream();
    if (fd < 0)
        throw AppError(socketErrorText(socket_system::lastError(), "socket"));
    socket_system::sendWithoutDelay(fd);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The dotted-quad conversion alone: anything else becomes 255.255.255.255 and fails at once.
    peer.sin_addr.s_addr = ::inet_addr(address.constData());
    peer.sin_port = htons(port_);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    const int code = result == 0 ? 0 : socket_system::lastError();
    adopt(fd);
    if (code != 0 && code != socket_system::ConnectPending) {
        connection_->close(CloseReason::User);
        throw AppError(socketErrorText(code, "connect"));
    }
}

void ClientSocket::adopt(int descriptor) {
    if (connection_) {
        connection_->close(CloseReason::ComponentClosing);
        connection_->deleteLater();
    }
    connection_ = new Connection(descriptor, *this, this, true);
    attemptTimer_.start();
}

void ClientSocket::close() {
    if (active_ && connection_)
        connection_->close(CloseReason::User);
}

// The events come from the event loop: an error raised in a handler ends that handler and is
// reported, and the program goes on with the next event.
void ClientSocket::connectionReadable(Connection& c) {
    if (onRead)
        app_error::guarded([&] { onRead(c); });
}

void ClientSocket::connectionFailed(Connection& c, ErrorEvent kind, int code) {
    app_error::guarded([&] { raiseErrorEvent(onError, c, kind, code); });
}

void ClientSocket::connectionClosing(Connection& c) {
    attemptTimer_.stop();
    active_ = false;
    if (connection_ == &c)
        connection_ = nullptr;
    c.deleteLater();
    if (onDisconnect)
        app_error::guarded([&] { onDisconnect(c); });
}

void ClientSocket::connectionAttemptDone(Connection& c, int code) {
    attemptTimer_.stop();
    if (code == 0) {
        active_ = true;
        if (onConnect)
            app_error::guarded([&] { onConnect(c); });
        return;
    }
    connectionFailed(c, ErrorEvent::Connect, code);
}

// The attempt fails as one that the network stack gave up on.
void ClientSocket::attemptTimedOut() {
    if (connection_ && connection_->isAttemptPending())
        connectionFailed(*connection_, ErrorEvent::Connect, socket_system::TimedOut);
}
