#include "connection.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <deque>
#include <sys/epoll.h>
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

// Every descriptor that brings input to the event loop's sockets: listening sockets and
// connections that are being read. One look (epoll_wait without waiting) tells whether any of
// them has something waiting, however many there are.
int inputProbe() {
    static const int probe = ::epoll_create1(EPOLL_CLOEXEC);
    return probe;
}

bool inputWaiting() {
    epoll_event event;
    return ::epoll_wait(inputProbe(), &event, 1, 0) > 0;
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

Connection::Connection(int descriptor, ConnectionOwner& owner, QObject* parent, bool attemptPending)
    : QObject(parent), descriptor_(descriptor), owner_(owner), attempting_(attemptPending) {
    readNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &Connection::onReadable);
    watchReadable(!attempting_);
    if (attempting_)
        watchWritable(true);
}

Connection::~Connection() {
    std::replace(pending.begin(), pending.end(), this, static_cast<Connection*>(nullptr));
    std::replace(answers.begin(), answers.end(), this, static_cast<Connection*>(nullptr));
    if (descriptor_ >= 0)
        ::close(descriptor_);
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
        if (written > 0 && written % WritesBetweenLooks == 0 && inputWaiting()) {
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

void Connection::onReadable() {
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

void Connection::onWritable() {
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
    // The notifiers may be the ones whose event is running right now: they go at the next pass.
    for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    readNotifier_ = writeNotifier_ = nullptr;
    watchInput(descriptor_, false);
    ::close(descriptor_);
    descriptor_ = -1;
}

void Connection::watchWritable(bool on) {
    if (!writeNotifier_) {
        if (!on)
            return;
        writeNotifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
        connect(writeNotifier_, &QSocketNotifier::activated, this, &Connection::onWritable);
    }
    writeNotifier_->setEnabled(on);
}

void Connection::watchReadable(bool on) {
    readNotifier_->setEnabled(on);
    watchInput(descriptor_, on);
}

void Connection::watchInput(int descriptor, bool on) {
    epoll_event event{};
    event.events = EPOLLIN;
    ::epoll_ctl(inputProbe(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, descriptor, &event);
}
