/*
 * Runs one loop per thread that pumps the send plan, waits on epoll and serves the clients that
 * are ready. Serving reads a client through a Sink, which turns each parsed message into a count,
 * a latency or a reply. Deliveries and roster notices gather in the Sink and reach the shared
 * atomics once per serve, while rarer events go there at once. The latency histogram is not
 * atomic, so it is read after stop().
 */
#include "event_thread.h"

#include "socket_io.h"

#include <cstdio>
#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr int MaxEvents = 256;
constexpr int IdleWaitMs = 50;
// Departures shown on standard error; the rest are only counted.
constexpr std::uint64_t DeparturesShown = 5;

} // namespace

void SharedCounts::noteDelivery(std::uint64_t count, std::int64_t atNs) {
    deliveries.fetch_add(count, std::memory_order_relaxed);
    std::int64_t last = lastDeliveryNs.load(std::memory_order_relaxed);
    // Keeps the maximum: a failed exchange reloads last, so a thread holding 900 gives up once
    // another has stored 1000.
    while (last < atNs && !lastDeliveryNs.compare_exchange_weak(last, atNs, std::memory_order_relaxed)) {
    }
}

// The events of one read of one client.
class EventThread::Sink final : public ReceiveSink {
public:
    Sink(EventThread& thread, Client& c) : thread(thread), c(c) {}

    void received(const Received& event) override {
        switch (event.kind) {
        case Received::Delivery:
            ++deliveries;
            thread.latency_.record(receivedNs - event.sentNs);
            if (c.observer)
                if (SendPlan* plan = thread.plan_.load(std::memory_order_relaxed))
                    plan->acknowledged(event.sender);
            return;
        case Received::RosterNotice:
            ++notices;
            return;
        case Received::Ping:
            // Only queued here; serve() flushes the outbox after the read.
            c.outbox += thread.protocol_.pong(event.text);
            return;
        case Received::Beep:
            thread.counts_.beeps.fetch_add(1, std::memory_order_relaxed);
            return;
        case Received::Departure:
            if (c.observer) {
                thread.counts_.observerDepartures.fetch_add(1);
                thread.counts_.lastObserverDepartureNs.store(receivedNs);
            }
            // fetch_add returns the count before the addition, so 0 to 4 are printed, across all
            // threads together.
            if (thread.counts_.departures.fetch_add(1) < DeparturesShown)
                std::fprintf(stderr, "load_driver: client %d saw a departure: %.*s\n", c.index,
                             int(event.text.size()), event.text.data());
            return;
        case Received::Joined:
            return;
        }
    }

    EventThread& thread;
    Client& c;
    // readAvailable fills this by reference; received() subtracts from it, so it has to be set
    // before messages are delivered.
    std::int64_t receivedNs = 0;
    std::uint64_t deliveries = 0;
    std::uint64_t notices = 0;
};

EventThread::EventThread(const Protocol& protocol, SharedCounts& counts)
    : protocol_(protocol), counts_(counts), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

EventThread::~EventThread() {
    stop();
    ::close(epoll_);
}

// The epoll set keeps the client's address, so the client must not move or be destroyed while
// watched. Level triggering still reports bytes that arrived before the adoption.
void EventThread::adopt(Client& c) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &c;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
}

void EventThread::start(SendPlan* plan) {
    // Stored before the thread exists, so its first round already sees the plan.
    plan_.store(plan);
    thread_ = std::thread([this] { run(); });
    // The clock belongs to the running thread, so cpuSeconds() is for the time between start() and
    // stop().
    pthread_getcpuclockid(thread_.native_handle(), &cpuClock_);
}

void EventThread::stop() {
    if (!thread_.joinable())
        return;
    stopping_.store(true);
    thread_.join();
}

double EventThread::cpuSeconds() const {
    timespec t{};
    ::clock_gettime(cpuClock_, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void EventThread::run() {
    epoll_event events[MaxEvents];
    while (!stopping_.load(std::memory_order_relaxed)) {
        int waitMs = IdleWaitMs;
        if (SendPlan* plan = plan_.load(std::memory_order_relaxed)) {
            const std::int64_t due = plan->pump(nowNs());
            // Rounded down to milliseconds: 3,700,000 ns waits 3 ms. The 50 ms cap also bounds how
            // long a stop or a new plan goes unnoticed.
            if (due >= 0)
                waitMs = int(std::min<std::int64_t>(due / 1'000'000, IdleWaitMs));
        }
        const int n = ::epoll_wait(epoll_, events, MaxEvents, waitMs);
        for (int i = 0; i < n; ++i)
            serve(*static_cast<Client*>(events[i].data.ptr), events[i].events);
    }
}

void EventThread::serve(Client& c, std::uint32_t events) {
    if (c.fd < 0)
        return;
    Sink sink(*this, c);
    const ReadResult result = readAvailable(c, protocol_, sink, sink.receivedNs);
    if (sink.deliveries)
        counts_.noteDelivery(sink.deliveries, sink.receivedNs);
    if (sink.notices)
        counts_.rosterNotices.fetch_add(sink.notices, std::memory_order_relaxed);
    if (!c.outbox.empty())
        flushOutbox(c);
    // Tested after the read, so messages that came before the hang-up still count.
    if (result == ReadResult::Ended || (events & (EPOLLHUP | EPOLLERR))) {
        // The server dropped this client: counted, and no longer watched.
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        counts_.endedConnections.fetch_add(1);
    }
}
