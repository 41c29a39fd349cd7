#include "connection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <deque>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Connections with queued bytes, oldest first; a connection that goes away leaves a null here.
std::deque<Connection*> pending;
// Connections that were sent something while their own read event ran: the answer to what they
// asked (a join sequence, an echo) is written before everything else.
std::vector<Connection*> answers;
// The connection whose read event is running.
Connection* reading = nullptr;
bool flushPosted = false;
// Set when some queue has grown past YieldQueueBytes: the next pass writes everything, so that a
// flood of input cannot outrun the writing.
bool drainNext = false;

// Between two looks at the waiting input a pass writes this many connections.
constexpr int WritesBetweenLooks = 8;
// A queue this long is written in the next pass whatever input waits.
constexpr qsizetype YieldQueueBytes = 64 * 1024;

// A queue this small keeps its memory between writes; a larger one (a join sequence for a big
// roster) gives it back, so that thousands of idle connections stay small.
constexpr qsizetype KeptQueueCapacity = 4096;

QObject& flushContext() {
    static QObject context;
    return context;
}

void postFlush() {
    if (flushPosted)
        return;
    flushPosted = true;
    QMetaObject::invokeMethod(&flushContext(), &Connection::flushPass, Qt::QueuedConnection);
}

QByteArray dottedAddress(int descriptor, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0 || address.sin_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return QByteArray(text);
}

} // namespace

namespace socket_events {
namespace {

// Events taken from the epoll set per notice of its descriptor.
constexpr int EventsPerNotice = 128;

// The epoll set of every watched socket, and the one notifier through which the event loop
// watches the set. An event carries the descriptor and the serial of its registration, so that
// an event fetched before a descriptor was closed and its number reused reaches nobody.
class Hub {
public:
    static Hub& instance() {
        static Hub hub;
        return hub;
    }

    void watch(int descriptor, Handler& handler, bool read, bool write) {
        if (descriptor < 0)
            return;
        if (std::size_t(descriptor) >= entries_.size())
            entries_.resize(std::size_t(descriptor) + 1);
        Entry& e = entries_[std::size_t(descriptor)];
        const std::uint32_t events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
        if (e.handler != &handler)
            e = Entry{&handler, 0, 0};
        if (events == e.events)
            return;
        int operation = EPOLL_CTL_MOD;
        if (e.events == 0) {
            operation = EPOLL_CTL_ADD;
            e.serial = ++serial_;
        } else if (events == 0) {
            operation = EPOLL_CTL_DEL;
        }
        epoll_event event{};
        event.events = events;
        event.data.u64 = std::uint64_t(e.serial) << 32 | std::uint32_t(descriptor);
        ::epoll_ctl(epoll_, operation, descriptor, &event);
        e.events = events;
        startNotifier();
    }

    void forget(int descriptor) {
        if (descriptor < 0 || std::size_t(descriptor) >= entries_.size())
            return;
        Entry& e = entries_[std::size_t(descriptor)];
        if (e.events != 0)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, descriptor, nullptr);
        e = Entry{};
    }

    bool anyReady() const {
        epoll_event event;
        return ::epoll_wait(epoll_, &event, 1, 0) > 0;
    }

private:
    struct Entry {
        Handler* handler = nullptr;
        std::uint32_t serial = 0;
        std::uint32_t events = 0;
    };

    Hub() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

    void startNotifier() {
        if (notifier_)
            return;
        notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { dispatch(); });
    }

    // Read before write, as the event loop's own socket notifiers do; a handler may close or
    // open sockets meanwhile, so each event looks its descriptor up again.
    void dispatch() {
        epoll_event events[EventsPerNotice];
        const int n = ::epoll_wait(epoll_, events, EventsPerNotice, 0);
        for (int i = 0; i < n; ++i) {
            const auto descriptor = std::size_t(std::uint32_t(events[i].data.u64));
            const auto serial = std::uint32_t(events[i].data.u64 >> 32);
            const std::uint32_t ready = events[i].events;
            const auto current = [&] {
                return descriptor < entries_.size() && entries_[descriptor].serial == serial ? entries_[descriptor]
                                                                                            : Entry{};
            };
            if (Entry e = current(); e.handler && (e.events & EPOLLIN) && (ready & (EPOLLIN | EPOLLHUP | EPOLLERR)))
                e.handler->socketReadable();
            if (Entry e = current(); e.handler && (e.events & EPOLLOUT) && (ready & (EPOLLOUT | EPOLLERR)))
                e.handler->socketWritable();
        }
    }

    int epoll_;
    QPointer<QSocketNotifier> notifier_;
    std::vector<Entry> entries_;
    std::uint32_t serial_ = 0;
};

} // namespace

void watch(int descriptor, Handler& handler, bool read, bool write) { Hub::instance().watch(descriptor, handler, read, write); }

void forget(int descriptor) { Hub::instance().forget(descriptor); }

bool anyReady() { return Hub::instance().anyReady(); }

} // namespace socket_events

Connection::Connection(int descriptor, ConnectionOwner& owner, QObject* parent, bool attemptPending)
    : QObject(parent), descriptor_(descriptor), owner_(owner), attempting_(attemptPending) {
    reading_ = !attempting_;
    writing_ = attempting_;
    socket_events::watch(descriptor_, *this, reading_, writing_);
}

Connection::~Connection() {
    std::replace(pending.begin(), pending.end(), this, static_cast<Connection*>(nullptr));
    std::replace(answers.begin(), answers.end(), this, static_cast<Connection*>(nullptr));
    if (descriptor_ >= 0) {
        socket_events::forget(descriptor_);
        ::close(descriptor_);
    }
}

void Connection::sendMessage(QByteArrayView text) {
    if (descriptor_ < 0 || closeWhenSent_)
        return;
    outbox_.append(text.data(), text.size());
    outbox_.append('\0');
    // While its disconnect event runs the connection is still open: what the handler sends to
    // it goes out with the close's last write.
    if (closing_)
        return;
    if (outbox_.size() > SendQueueLimit) {
        fail(ErrorEvent::Send, ENOBUFS);
        return;
    }
    if (outbox_.size() > YieldQueueBytes)
        drainNext = true;
    queueForFlush();
}

void Connection::close() {
    if (descriptor_ < 0 || closing_)
        return;
    closing_ = true;
    owner_.connectionClosing(*this);
    finishClose();
}

void Connection::fail(ErrorEvent kind, int code) {
    owner_.connectionFailed(*this, kind, code);
    close();
}

void Connection::closeWhenSent() {
    if (!isOpen())
        return;
    closeWhenSent_ = true;
    if (outbox_.isEmpty())
        close();
}

void Connection::closeSilently() {
    if (descriptor_ < 0)
        return;
    closing_ = true;
    finishClose();
}

QByteArray Connection::peerAddress() const { return descriptor_ < 0 ? QByteArray() : dottedAddress(descriptor_, true); }

QByteArray Connection::localAddress() const { return descriptor_ < 0 ? QByteArray() : dottedAddress(descriptor_, false); }

void Connection::flushAll() {
    writeAnswers();
    while (!pending.empty())
        writeOldest();
}

void Connection::flushPass() {
    flushPosted = false;
    if (std::exchange(drainNext, false))
        return flushAll();
    writeAnswers();
    // The rest goes a few connections at a time; when input is waiting, the pass ends there and
    // the event loop takes the input first. What is still queued meanwhile grows, and leaves in
    // fewer and larger writes.
    for (int written = 0; !pending.empty(); ++written) {
        if (written > 0 && written % WritesBetweenLooks == 0 && socket_events::anyReady()) {
            postFlush();
            return;
        }
        writeOldest();
    }
}

void Connection::writeAnswers() {
    std::vector<Connection*> batch;
    batch.swap(answers);
    for (Connection* c : batch)
        if (c) {
            c->answering_ = false;
            c->writeQueued();
        }
}

void Connection::writeOldest() {
    Connection* c = pending.front();
    pending.pop_front();
    if (c) {
        c->queued_ = false;
        c->writeQueued();
    }
}

void Connection::socketReadable() {
    bool received = false, ended = false;
    int error = 0;
    // One shared receive buffer: an idle connection keeps no receive memory of its own.
    static char buffer[ReceiveChunk];
    for (int chunk = 0; chunk < ChunksPerNotice; ++chunk) {
        const ssize_t n = ::recv(descriptor_, buffer, ReceiveChunk, 0);
        if (n > 0) {
            inbox_.append(buffer, n);
            received = true;
            if (n < ReceiveChunk)
                break;
        } else if (n == 0) {
            ended = true;
            break;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                error = errno;
            break;
        }
    }
    if (received) {
        Connection* const outer = std::exchange(reading, this);
        owner_.connectionReadable(*this);
        reading = outer;
    }
    if (!isOpen())
        return;
    if (ended) {
        close();
    } else if (error == ECONNRESET) {
        // A reset is reported and nothing more is read; the connection stays until a send fails.
        watchReadable(false);
        owner_.connectionFailed(*this, ErrorEvent::Disconnect, error);
    } else if (error) {
        fail(ErrorEvent::Receive, error);
    }
}

void Connection::socketWritable() {
    if (!attempting_) {
        writeQueued();
        return;
    }
    attempting_ = false;
    watchWritable(false);
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(descriptor_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error == 0)
        watchReadable(true);
    owner_.connectionAttemptDone(*this, error);
}

void Connection::writeQueued() {
    while (!outbox_.isEmpty() && descriptor_ >= 0) {
        const ssize_t n = ::send(descriptor_, outbox_.constData(), outbox_.size(), MSG_NOSIGNAL);
        if (n == outbox_.size()) {
            if (outbox_.capacity() > KeptQueueCapacity)
                outbox_ = QByteArray();
            else
                outbox_.resize(0);
        } else if (n > 0) {
            outbox_.remove(0, n);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            watchWritable(true);
            return;
        } else {
            fail(ErrorEvent::Send, errno);
            return;
        }
    }
    watchWritable(false);
    if (closeWhenSent_)
        close();
}

void Connection::queueForFlush() {
    if (this == reading && !answering_) {
        answering_ = true;
        answers.push_back(this);
    }
    if (!queued_) {
        queued_ = true;
        pending.push_back(this);
    }
    postFlush();
}

void Connection::finishClose() {
    // What is still queued gets one last try; nobody waits for it.
    if (!outbox_.isEmpty())
        (void)::send(descriptor_, outbox_.constData(), outbox_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    outbox_ = QByteArray();
    inbox_ = QByteArray();
    reading_ = writing_ = false;
    socket_events::forget(descriptor_);
    ::close(descriptor_);
    descriptor_ = -1;
}

void Connection::watchReadable(bool on) {
    reading_ = on;
    socket_events::watch(descriptor_, *this, reading_, writing_);
}

void Connection::watchWritable(bool on) {
    writing_ = on;
    socket_events::watch(descriptor_, *this, reading_, writing_);
}
