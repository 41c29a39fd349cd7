/*
 * Connects clients without blocking and takes each through connect, greeting and answer on one
 * epoll set. joinAll starts clients while fewer than the allowed number are under way, and passes
 * each readiness event to Joining::advance. A client whose answer is complete leaves this set and
 * is handed to adopt. The first failure is kept as text and ends the whole run.
 */
#include "joiner.h"

#include "socket_io.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Counts what a joining client receives before its answer is complete.
class JoinSink final : public ReceiveSink {
public:
    explicit JoinSink(Client& c) : c(c) {}
    void received(const Received& event) override {
        if (event.kind == Received::Joined)
            c.joined = true;
        else if (event.kind == Received::RosterNotice)
            ++notices;
    }
    Client& c;
    std::uint64_t notices = 0;
};

class Joining {
public:
    // Events carry pointers to elements of clients, so the vector must not be resized during the
    // joins.
    Joining(std::vector<Client>& clients, const Protocol& protocol, int port, SharedCounts& counts)
        : clients(clients), protocol(protocol), port(port), counts(counts), epoll(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~Joining() { ::close(epoll); }

    bool begin(Client& c) {
        c.connectNs = nowNs();
        c.fd = startConnect(port, c.index);
        if (c.fd < 0)
            return fail(c, "connect", errno);
        epoll_event event{};
        // Writability reports that the connect has ended, whether it succeeded or failed.
        event.events = EPOLLOUT;
        event.data.ptr = &c;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &event);
        return true;
    }

    // Handles one readiness event; true when the client has joined.
    bool advance(Client& c, std::uint32_t events) {
        // Nothing read and nothing queued means the greeting has not been made yet, so this event
        // ends the connect.
        if (c.inbox.empty() && c.outbox.empty() && (events & EPOLLOUT)) {
            if (const int error = connectResult(c.fd))
                return fail(c, "connect", error);
            c.outbox = protocol.greeting(c.index);
            epoll_event event{};
            // An idle socket is nearly always writable; still watching for that would wake the
            // loop without pause.
            event.events = EPOLLIN;
            event.data.ptr = &c;
            ::epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &event);
        }
        if (!c.outbox.empty() && !flushOutbox(c))
            return fail(c, "send", errno);
        JoinSink sink(c);
        std::int64_t receivedNs = 0;
        const ReadResult result = readAvailable(c, protocol, sink, receivedNs);
        counts.rosterNotices.fetch_add(sink.notices);
        // Looked at before the end of the stream: a client whose answer arrived has joined even if
        // the server closed right after.
        if (c.joined) {
            c.joinedNs = receivedNs;
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
            return true;
        }
        if (result == ReadResult::Ended)
            fail(c, "the server closed the connection before the join ended", 0);
        return false;
    }

    // Keeps the first failure only and returns false for the caller to pass on. Code 0 leaves out
    // the system's error text.
    bool fail(const Client& c, const char* what, int code) {
        if (failure.empty())
            failure = "client " + std::to_string(c.index) + ": " + what + (code ? std::string(": ") + std::strerror(code) : "");
        return false;
    }

    std::vector<Client>& clients;
    const Protocol& protocol;
    int port;
    SharedCounts& counts;
    int epoll;
    std::string failure;
};

} // namespace

JoinOutcome joinAll(std::vector<Client>& clients, const Protocol& protocol, int port, int parallel, SharedCounts& counts,
                    const std::function<void(Client&)>& adopt, int timeoutSeconds) {
    Joining joining(clients, protocol, port, counts);
    JoinOutcome outcome;
    outcome.startNs = nowNs();
    // Widened before the multiplication, as the nanoseconds would overflow an int from 3 s on.
    const std::int64_t deadline = outcome.startNs + std::int64_t(timeoutSeconds) * 1'000'000'000;
    std::size_t next = 0, done = 0;
    epoll_event events[64];
    while (done < clients.size() && joining.failure.empty()) {
        // next - done is the number under way: with parallel 4, next 10 and done 6, nobody starts
        // until another join ends.
        while (next < clients.size() && next - done < std::size_t(parallel))
            if (!joining.begin(clients[next++]))
                break;
        if (nowNs() > deadline) {
            joining.failure = "the joins did not end within " + std::to_string(timeoutSeconds) + " s";
            break;
        }
        // Wakes at least every 100 ms, so the deadline is checked even when the server stays
        // silent.
        const int n = ::epoll_wait(joining.epoll, events, 64, 100);
        for (int i = 0; i < n; ++i) {
            Client& c = *static_cast<Client*>(events[i].data.ptr);
            if (joining.advance(c, events[i].events)) {
                // The client has already left this epoll set, so its new owner alone reads it.
                adopt(c);
                ++done;
            }
        }
    }
    outcome.endNs = nowNs();
    outcome.ok = joining.failure.empty();
    outcome.failure = joining.failure;
    return outcome;
}
