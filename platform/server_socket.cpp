#include "server_socket.h"

#include "app_error.h"
#include "socket_error.h"
#include "socket_system.h"
#include "write_scheduler.h"

#include <QTimer>

namespace {

void raise(int code, const char* call) { throw AppError(socketErrorText(code, call)); }

} // namespace

ServerSocket::~ServerSocket() { close(); }

void ServerSocket::open() {
    if (active_)
        return;
    descriptor_ = socket_system::openStream();
    if (descriptor_ < 0)
        raise(socket_system::lastError(), "socket");
    socket_system::prepareListening(descriptor_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port_);
    if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int code = socket_system::lastError();
        socket_system::close(descriptor_);
        descriptor_ = -1;
        raise(code, "bind");
    }
    active_ = true;
    if (onListen)
        onListen();
    if (!active_) // the listen handler closed the server again
        return;
    if (::listen(descriptor_, Backlog) != 0) {
        const int code = socket_system::lastError();
        close();
        raise(code, "listen");
    }
    // A listening socket that nobody watches would accept nobody: the start fails instead.
    if (const int code = socket_events::watch(descriptor_, *this, true, false)) {
        close();
        raise(code, "watch");
    }
}

quint16 ServerSocket::boundPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (descriptor_ < 0 || ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void ServerSocket::close() {
    if (!active_)
        return;
    active_ = false;
    for (Connection* c : std::as_const(connections_)) {
        c->close(CloseReason::ComponentClosing);
        c->deleteLater();
    }
    connections_.clear();
    socket_events::forget(descriptor_);
    socket_system::close(descriptor_);
    descriptor_ = -1;
}

void ServerSocket::acceptPending() {
    WriteScheduler::instance().runEndings();
    for (int i = 0; i < AcceptsPerNotice && active_; ++i) {
        const int fd = socket_system::acceptStream(descriptor_);
        if (fd < 0) {
            const int code = socket_system::lastError();
            if (socket_system::wouldBlock(code))
                return;
            if (code == socket_system::Interrupted || code == socket_system::ConnectionAborted)
                continue;
            if (!acceptFailing_ && onAcceptError)
                onAcceptError(code);
            acceptFailing_ = true;
            if (socket_system::isResourceShortage(code))
                pauseAccepting();
            return;
        }
        acceptFailing_ = false;
        socket_system::sendWithoutDelay(fd);
        adopt(fd);
    }
}

// The pending connection stays readable; without a pause this would spin. A pause that cannot
// be registered leaves the socket watched (the next notice fails and pauses again); a resumption
// that cannot is tried again after another pause, within the failure already reported.
void ServerSocket::pauseAccepting() {
    (void)socket_events::watch(descriptor_, *this, false, false);
    QTimer::singleShot(AcceptPauseMs, this, [this, descriptor = descriptor_] {
        if (!active_ || descriptor_ != descriptor)
            return;
        if (socket_events::watch(descriptor_, *this, true, false) != 0)
            pauseAccepting();
    });
}

void ServerSocket::adopt(int descriptor) {
    auto* c = new Connection(descriptor, *this, this);
    connections_.append(c);
    log_.add(*c);
    // The greeting is the newcomer's answer: it leaves before the others' traffic.
    const WriteScheduler::ReadScope scope(*c, WriteScheduler::ReadScope::Answer::NextPass);
    if (onClientConnect)
        app_error::guarded([&] { onClientConnect(*c); });
}

// The events come from the event loop: an error raised in a handler ends that handler and is
// reported, and the program goes on with the next event.
void ServerSocket::connectionReadable(Connection& c) {
    if (onClientRead)
        app_error::guarded([&] { onClientRead(c); });
}

void ServerSocket::connectionFailed(Connection& c, ErrorEvent kind, int code) {
    app_error::guarded([&] { raiseErrorEvent(onClientError, c, kind, code); });
}

void ServerSocket::connectionClosing(Connection& c) {
    if (onClientDisconnect)
        app_error::guarded([&] { onClientDisconnect(c); });
    if (!releaseQueued_) {
        releaseQueued_ = true;
        QMetaObject::invokeMethod(this, &ServerSocket::releaseClosed, Qt::QueuedConnection);
    }
}

void ServerSocket::releaseClosed() {
    releaseQueued_ = false;
    connections_.removeIf([](Connection* c) {
        if (!c->isClosed())
            return false;
        c->deleteLater();
        return true;
    });
}
