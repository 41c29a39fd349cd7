/*
 * Serves offered files over TCP from one listening socket, which opens when an offer needs it and
 * closes with the last offer. Each accepted connection becomes a Fetch that goes from Request
 * through Waiting and Streaming to Draining, and may end from each of these. takeRequest matches
 * its token to an offer and queues it, startWaiting hands out the streaming slots, and pump sends
 * the content. These calls can end or start other fetches before they return, so an ended Fetch
 * stays in the list until a queued sweep removes it.
 */
#include "file_sender.h"

#include "fetch_protocol.h"
#include "local_file.h"
#include "platform/socket_system.h"

#include <QMetaObject>
#include <algorithm>

namespace {

// Bytes sent in one pass of the event loop at most, so that a fast link does not hold up the chat.
constexpr qint64 PassBytes = 16 << 20;
// Connections the kernel holds for the listening socket before the program takes them.
constexpr int Backlog = 16;

bool sameToken(QByteArrayView a, QByteArrayView b) {
    // Constant time: how long the comparison takes says nothing of how much of a guess was right.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    // Differing bits are gathered and never cleared: one unequal byte, such as 'a' against 'c'
    // (0x02), keeps the result non-zero to the end.
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// The call found nothing to do now, or was interrupted: the event loop calls again.
bool mustWait(int code) {
    return socket_system::wouldBlock(code) || code == socket_system::Interrupted;
}

} // namespace

// One connection of a receiver: its request, its wait for a slot, its stream, its end.
class FileSender::Fetch final : public socket_events::Handler {
public:
    enum class State { Request, Waiting, Streaming, Draining, Ended };

    Fetch(FileSender& sender, int descriptor, quint32 address)
        : sender(sender), descriptor(descriptor), address(address) {
        due = QDeadlineTimer(fetch_protocol::RequestTime);
    }
    ~Fetch() { closeDescriptors(); }

    void socketReadable() override;
    void socketWritable() override { pump(); }
    void pump();
    void closeDescriptors();

    FileSender& sender;
    int descriptor;
    quint32 address;
    State state = State::Request;
    QByteArray request;
    // Its meaning follows the state: 10 seconds for the whole request, not renewed by partial
    // input; no limit while waiting; 60 seconds since the last progress while streaming or
    // draining.
    QDeadlineTimer due;
    // Stays -1 until a token has matched, so endOffer passes over connections that have not yet
    // named an offer.
    int offerId = -1;
    int file = -1;
    // The bytes from position up to, but not including, end are still to be sent.
    qint64 position = 0;
    qint64 end = 0;
};

void FileSender::Fetch::socketReadable() {
    char buffer[512];
    const ssize_t n = socket_system::receive(descriptor, buffer, sizeof buffer);
    // Zero is the receiver's close; an error counts as the end only when waiting would not help.
    const bool ended = n == 0 || (n < 0 && !mustWait(socket_system::lastError()));
    if (state != State::Request) {
        // After its request a receiver has nothing more to say: its end, or bytes that are ignored.
        if (ended)
            sender.endFetch(*this, state == State::Draining ? EndReason::Done : EndReason::Broken);
        return;
    }
    if (ended)
        return sender.endFetch(*this, EndReason::Broken);
    if (n < 0)
        return;
    request.append(buffer, n);
    const qsizetype lineEnd = request.indexOf('\n');
    // The line feed must be among the first 128 bytes, so a line has at most 127 before it.
    // Whatever follows the line feed is not looked at.
    if (lineEnd >= 0 && lineEnd < fetch_protocol::MaxRequestLine)
        return sender.takeRequest(*this, QByteArrayView(request).first(lineEnd));
    if (request.size() >= fetch_protocol::MaxRequestLine)
        sender.refuse(*this, "request", true);
}

void FileSender::Fetch::pump() {
    if (state != State::Streaming)
        return;
    qint64 passed = 0;
    while (position < end && passed < PassBytes) {
        // The loop never adds to position itself: it relies on sendToSocket to advance it.
        const ssize_t n =
            local_file::sendToSocket(descriptor, file, position, std::min(end - position, PassBytes));
        if (n > 0) {
            passed += n;
            continue;
        }
        if (n < 0 && mustWait(socket_system::lastError()))
            break;
        return sender.endFetch(*this, EndReason::Broken); // an error, or the file has shrunk
    }
    if (passed > 0) {
        due = QDeadlineTimer(fetch_protocol::IdleTime);
        if (sender.onProgress)
            sender.onProgress(offerId, position);
    }
    if (position < end)
        return;
    // The last byte is the kernel's; the offer is used up. The receiver closes when it has it all.
    state = State::Draining;
    // Closes only the sending direction: the receiver finishes its file on seeing the end of the
    // stream, and its own close can still be read here.
    socket_system::shutdownSending(descriptor);
    // Unwatched, the receiver's close would never be seen: the bytes are sent, so end it now.
    if (socket_events::watch(descriptor, *this, true, false) != 0)
        sender.endFetch(*this, EndReason::Done);
    const int id = offerId;
    // The state must already be Draining: endOffer ends the offer's other fetches but spares
    // draining ones, and would otherwise cut this one off too.
    sender.endOffer(id);
    if (sender.onFetched)
        sender.onFetched(id);
}

void FileSender::Fetch::closeDescriptors() {
    if (descriptor >= 0) {
        // Forgotten before it is closed, because the system may give the same number to the next
        // connection. The -1 lets the destructor call this again after endFetch without closing
        // anything twice.
        socket_events::forget(descriptor);
        socket_system::close(descriptor);
        descriptor = -1;
    }
    if (file >= 0) {
        local_file::close(file);
        file = -1;
    }
}

FileSender::FileSender() {
    clock.setInterval(1000);
    QObject::connect(&clock, &QTimer::timeout, [this] { tick(); });
}

FileSender::~FileSender() {
    fetches.clear();
    closeListener();
}

std::optional<quint16> FileSender::addOffer(int id, const QString& path, qint64 bytes,
                                            const QByteArray& token) {
    // The first offer opens the listener, and later ones share its port. When that fails, no offer
    // is stored.
    if (listening < 0 && !listen())
        return std::nullopt;
    offers.insert(id, Offer{path, bytes, token, QDeadlineTimer(fetch_protocol::OfferLifetime)});
    clock.start();
    return port;
}

bool FileSender::listen() {
    listening = socket_system::openStream();
    if (listening < 0)
        return false;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    // The port in the address is 0, so bind lets the system choose a free one, and getsockname
    // reads it back into the same structure.
    if (::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::listen(listening, Backlog) != 0 ||
        ::getsockname(listening, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        closeListener();
        return false;
    }
    port = ntohs(any.sin_port);
    if (socket_events::watch(listening, listener, true, false) != 0) {
        closeListener();
        return false;
    }
    return true;
}

void FileSender::closeListener() {
    if (listening < 0)
        return;
    socket_events::forget(listening);
    socket_system::close(listening);
    listening = -1;
    port = 0;
}

void FileSender::acceptFetches() {
    for (int k = 0; k < Backlog; ++k) {
        const int descriptor = socket_system::acceptStream(listening);
        if (descriptor < 0)
            return;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
        // Ended fetches count until the sweep removes them. A connection over the limit is closed
        // without an answer line.
        if (fetches.size() >= size_t(fetch_protocol::MaxConnections)) {
            socket_system::close(descriptor);
            continue;
        }
        fetches.push_back(std::make_unique<Fetch>(*this, descriptor, ntohl(peer.sin_addr.s_addr)));
        if (socket_events::watch(descriptor, *fetches.back(), true, false) != 0)
            endFetch(*fetches.back(), EndReason::Broken);
    }
}

void FileSender::takeRequest(Fetch& fetch, QByteArrayView line) {
    // Checked before the line is parsed: after five failed tries in a window, even a correct token
    // gets "limit". That refusal is not counted as another failure.
    if (limited(fetch.address))
        return refuse(fetch, "limit", false);
    const auto request = fetch_protocol::parseRequest(line);
    if (!request)
        return refuse(fetch, "request", true);
    const auto found = std::find_if(offers.begin(), offers.end(), [&](const Offer& offer) {
        return sameToken(offer.token, request->token);
    });
    if (found == offers.end())
        return refuse(fetch, "token", true);
    // An offset equal to the size is allowed: the receiver has every byte already, gets "OK 0",
    // and pump goes straight to draining.
    if (request->offset > found->bytes)
        return refuse(fetch, "offset", false);
    fetch.offerId = found.key();
    fetch.position = qint64(request->offset);
    fetch.end = found->bytes;
    fetch.file = local_file::openForReading(found->path);
    // A file whose size no longer matches the offer is refused; endFetch then closes the
    // descriptor just opened.
    if (fetch.file < 0 || local_file::size(fetch.file) != found->bytes)
        return refuse(fetch, "file", false);
    fetch.state = Fetch::State::Waiting;
    // How long a slot takes to come free is not the receiver's doing, so the wait has no limit.
    fetch.due = QDeadlineTimer::Forever;
    waiting.push_back(&fetch);
    startWaiting();
}

void FileSender::refuse(Fetch& fetch, QByteArrayView reason, bool failedTry) {
    if (failedTry) {
        Failures& f = failures[fetch.address];
        // A failure inside the window adds to the count without moving its end; one after it
        // starts a new window at 1.
        if (f.windowEnd.hasExpired())
            f = Failures{0, QDeadlineTimer(fetch_protocol::FailureWindow)};
        ++f.count;
    }
    const QByteArray answer = fetch_protocol::noLine(reason);
    socket_system::send(fetch.descriptor, answer.constData(), size_t(answer.size()));
    endFetch(fetch, EndReason::Refused);
}

bool FileSender::limited(quint32 address) const {
    const auto f = failures.constFind(address);
    // The window's end is tested here as well, because tick may not have removed the old entry
    // yet.
    return f != failures.cend() && !f->windowEnd.hasExpired() && f->count >= fetch_protocol::MaxFailedTries;
}

int FileSender::streamingCount() const {
    return int(std::count_if(fetches.begin(), fetches.end(),
                             [](const auto& f) { return f->state == Fetch::State::Streaming; }));
}

void FileSender::startWaiting() {
    while (!waiting.empty() && streamingCount() < fetch_protocol::MaxStreaming) {
        Fetch* fetch = waiting.front();
        // Taken off the queue before it starts: startStreaming can end the fetch and come back
        // into startWaiting, which must not meet it again.
        waiting.pop_front();
        startStreaming(*fetch);
    }
}

void FileSender::startStreaming(Fetch& fetch) {
    // States what is left, not the file's size: with 1000 bytes offered and an offset of 400 the
    // answer is "OK 600", the number FileReceiver checks against.
    const QByteArray answer = fetch_protocol::okLine(fetch.end - fetch.position);
    // A fresh connection's send buffer takes a short line whole.
    if (socket_system::send(fetch.descriptor, answer.constData(), size_t(answer.size())) != answer.size())
        return endFetch(fetch, EndReason::Broken);
    fetch.state = Fetch::State::Streaming;
    fetch.due = QDeadlineTimer(fetch_protocol::IdleTime);
    if (socket_events::watch(fetch.descriptor, fetch, true, true) != 0)
        return endFetch(fetch, EndReason::Broken);
    // Sends at once instead of waiting for the first writable event.
    fetch.pump();
}

// The one way a fetch ends: its descriptors close now, the object goes after the handler returns.
void FileSender::endFetch(Fetch& fetch, EndReason) {
    if (fetch.state == Fetch::State::Ended)
        return;
    // Read before the state changes, since the end of a streaming fetch frees a slot.
    const bool wasStreaming = fetch.state == Fetch::State::Streaming;
    // A fetch can end while still queued; its pointer must be gone before sweep destroys the
    // object.
    std::erase(waiting, &fetch);
    fetch.state = Fetch::State::Ended;
    fetch.closeDescriptors();
    // Callers up the stack may still be using the Fetch or walking the list, so removal waits for
    // the event loop. However many fetches end before then, one sweep is queued, and it is dropped
    // if clock is destroyed first.
    if (!std::exchange(sweepDue, true))
        QMetaObject::invokeMethod(
            &clock, [this] { sweep(); }, Qt::QueuedConnection);
    // Comes last, when this fetch is marked Ended and no longer counts as streaming.
    if (wasStreaming)
        startWaiting();
}

void FileSender::sweep() {
    sweepDue = false;
    fetches.remove_if([](const auto& f) { return f->state == Fetch::State::Ended; });
    // A draining fetch can outlive its offer and still needs tick to time it out, so the clock
    // runs until both lists are empty.
    if (offers.isEmpty() && fetches.empty())
        clock.stop();
}

void FileSender::endOffer(int id) {
    // Removed first, so that a request arriving from now on no longer finds its token.
    offers.remove(id);
    for (const auto& fetch : fetches)
        if (fetch->offerId == id && fetch->state != Fetch::State::Draining)
            endFetch(*fetch, EndReason::OfferEnded);
    // Only the listening socket closes; a draining fetch has its own descriptor and goes on.
    if (offers.isEmpty())
        closeListener();
}

void FileSender::endAll() {
    // keys() returns a copy, so endOffer can remove entries while the loop runs.
    for (const int id : offers.keys())
        endOffer(id);
}

void FileSender::tick() {
    for (const int id : offers.keys()) {
        if (offers[id].expiry.hasExpired()) {
            endOffer(id);
            if (onExpired)
                onExpired(id);
        }
    }
    // A request that never came in time counts as a failed try of its address; a stalled stream or
    // drain simply ends.
    for (const auto& fetch : fetches)
        if (fetch->state != Fetch::State::Ended && fetch->due.hasExpired())
            fetch->state == Fetch::State::Request ? refuse(*fetch, "request", true)
                                                  : endFetch(*fetch, EndReason::Idle);
    failures.removeIf([](const auto& f) { return f.value().windowEnd.hasExpired(); });
}
