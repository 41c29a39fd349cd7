#include "server_socket.h"

#include "app_error.h"
#include "descriptor_limit.h"
#include "socket_error.h"
#include "socket_system.h"
#include "write_scheduler.h"

#include <QHostAddress>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <utility>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

void raise(int code, const char* call) { throw AppError(socketErrorText(code, call)); }

// A peer whose machine went away without a reset is found by the system's keep-alive probes:
// idle this many seconds, then a probe every KeepAliveIntervalS, given up after KeepAliveProbes.
constexpr int KeepAliveIdleS = 60;
constexpr int KeepAliveIntervalS = 10;
constexpr int KeepAliveProbes = 3;

// Linux gives an accepted connection the listening socket's options: set there once, they cost a
// join storm nothing. Elsewhere each accepted connection is set itself.
#ifdef __linux__
constexpr bool AcceptedTakeListenersOptions = true;
#else
constexpr bool AcceptedTakeListenersOptions = false;
#endif

// No Nagle delay, and keep-alive probes.
void tuneConnections(int fd) {
    socket_system::sendWithoutDelay(fd);
    socket_system::keepAlive(fd, KeepAliveIdleS, KeepAliveIntervalS, KeepAliveProbes);
}

} // namespace

ServerSocket::~ServerSocket() { close(); }

void ServerSocket::open() {
    if (active_)
        return;
    descriptor_ = socket_system::openStream();
    if (descriptor_ < 0)
        raise(socket_system::lastError(), "socket");
    socket_system::prepareListening(descriptor_);
    if (AcceptedTakeListenersOptions)
        tuneConnections(descriptor_);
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
    descriptor_limit::growTable(descriptor_, PreparedDescriptors);
    takeReserve();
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
    addressOf_.clear();
    perAddress_.clear();
    addressLimitLogged_.clear();
    unjoinedLogged_ = false;
    giveBackReserve();
    socket_events::forget(descriptor_);
    socket_system::close(descriptor_);
    descriptor_ = -1;
}

void ServerSocket::acceptPending() {
    for (int i = 0; i < AcceptsPerNotice && active_; ++i) {
        quint32 address = 0;
        const int fd = socket_system::acceptStream(descriptor_, &address);
        if (fd < 0) {
            const int code = socket_system::lastError();
            if (socket_system::wouldBlock(code))
                return;
            if (code == socket_system::Interrupted || code == socket_system::ConnectionAborted)
                continue;
            return acceptFailed(code);
        }
        acceptFailing_ = false;
        if (!admitAddress(address)) {
            socket_system::close(fd);
            continue;
        }
        if (!AcceptedTakeListenersOptions)
            tuneConnections(fd);
        take(fd, address, Reading::Allowed);
    }
}

void ServerSocket::acceptFailed(int code) {
    const bool shortage = socket_system::isResourceShortage(code);
    // At once, before anything else runs: the program must not go on without a free descriptor.
    if (shortage)
        giveBackReserve();
    if (!acceptFailing_ && onAcceptError)
        onAcceptError(code);
    acceptFailing_ = true;
    if (shortage) {
        endUnjoined();
        pauseAccepting();
    }
}

// The pending connection stays readable; without a pause this would spin. A pause that cannot
// be registered leaves the socket watched (the next notice fails and pauses again); a resumption
// that cannot is tried again after another pause, within the failure already reported.
void ServerSocket::pauseAccepting() {
    (void)socket_events::watch(descriptor_, *this, false, false);
    QTimer::singleShot(AcceptPauseMs, this, [this, descriptor = descriptor_] {
        if (active_ && descriptor_ == descriptor)
            resumeAccepting();
    });
}

// No newcomer is taken until the reserve is whole again: descriptors are still scarce.
void ServerSocket::resumeAccepting() {
    if (!takeReserve()) {
        endUnjoined();
        return pauseAccepting();
    }
    if (socket_events::watch(descriptor_, *this, true, false) != 0)
        pauseAccepting();
}

bool ServerSocket::admitAddress(quint32 address) {
    if (address == 0 || perAddress_.value(address) < MaxConnectionsPerAddress)
        return true;
    if (!addressLimitLogged_.contains(address)) {
        addressLimitLogged_.insert(address);
        if (onAddressLimit)
            app_error::guarded([&] { onAddressLimit(QHostAddress(address).toString().toLatin1()); });
    }
    return false;
}

// The oldest connections that have not joined in their time make room, a few per failed accept.
void ServerSocket::endUnjoined() {
    int ended = 0;
    const QList<Connection*> all = connections_; // the disconnect events run meanwhile
    for (Connection* c : all) {
        if (ended == UnjoinedEndedPerAccept)
            break;
        if (c->isOpen() && !c->isJoined() && c->ageMs() >= UnjoinedGraceMs) {
            c->close(CloseReason::User);
            ++ended;
        }
    }
    if (ended > 0 && !std::exchange(unjoinedLogged_, true) && onUnjoinedEnded)
        app_error::guarded([&] { onUnjoinedEnded(); });
}

// Whether the reserve is whole; opens what is missing of it.
bool ServerSocket::takeReserve() {
#ifdef _WIN32
    return true; // Windows' sockets are handles, with no per-process descriptor limit to run into
#endif
    while (reserve_.size() < ReservedDescriptors) {
#ifndef _WIN32
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#else
        const int fd = -1;
#endif
        if (fd < 0)
            return false;
        reserve_.append(fd);
    }
    return true;
}

void ServerSocket::giveBackReserve() {
#ifndef _WIN32
    for (int fd : std::as_const(reserve_))
        ::close(fd);
#endif
    reserve_.clear();
}

void ServerSocket::adopt(int descriptor) {
    take(descriptor, 0, Reading::Unlimited);
}

void ServerSocket::take(int descriptor, quint32 address, Reading reading) {
    auto* c = new Connection(descriptor, *this, this);
    if (reading == Reading::Allowed)
        c->limitReading();
    connections_.append(c);
    if (address != 0) {
        c->setPeerAddress(address);
        addressOf_.insert(c, address);
        ++perAddress_[address];
    }
    log_.add(*c);
    // The greeting is the newcomer's answer: it leaves at once, before the others' traffic.
    const WriteScheduler::ReadScope scope(*c);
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

void ServerSocket::connectionSlowed(Connection& c) {
    if (onReadSlowed)
        app_error::guarded([&] { onReadSlowed(c); });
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
    Connection::giveBackReceiveMemory();
    connections_.removeIf([this](Connection* c) {
        if (!c->isClosed())
            return false;
        forgetAddress(*c);
        c->deleteLater();
        return true;
    });
}

void ServerSocket::forgetAddress(const Connection& c) {
    const auto it = addressOf_.constFind(&c);
    if (it == addressOf_.cend())
        return;
    if (--perAddress_[*it] == 0)
        perAddress_.remove(*it);
    addressOf_.erase(it);
}
