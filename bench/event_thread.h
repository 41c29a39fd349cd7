// A thread of the load driver: one epoll set over the clients it owns, reading and counting every
// delivery with its latency. The thread that owns the senders also runs their send plan.
#pragma once

#include "client.h"
#include "latency_histogram.h"
#include "protocol.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <thread>

// Counts every thread adds to, read by the main thread while a scenario runs.
struct SharedCounts {
    std::atomic<std::uint64_t> deliveries{0};
    std::atomic<std::uint64_t> rosterNotices{0};
    std::atomic<std::uint64_t> departures{0};
    std::atomic<std::uint64_t> observerDepartures{0}; // the "d" messages the observer received
    std::atomic<std::int64_t> lastObserverDepartureNs{0};
    std::atomic<std::uint64_t> beeps{0};
    std::atomic<std::uint64_t> endedConnections{0};
    std::atomic<std::int64_t> lastDeliveryNs{0};

    void noteDelivery(std::uint64_t count, std::int64_t atNs);
};

// What the sending thread does besides reading.
class SendPlan {
public:
    virtual ~SendPlan() = default;
    // Sends whatever is due now; returns how long the thread may wait for the next due send in
    // nanoseconds, or -1 when only an acknowledgement can make a send due.
    virtual std::int64_t pump(std::int64_t nowNs) = 0;
    // The observer received a line of this sender.
    virtual void acknowledged(int sender) = 0;
};

class EventThread {
public:
    EventThread(const Protocol& protocol, SharedCounts& counts);
    ~EventThread();
    EventThread(const EventThread&) = delete;
    EventThread& operator=(const EventThread&) = delete;

    // Takes the client over; callable from any thread, before or after start().
    void adopt(Client& c);
    void start(SendPlan* plan = nullptr);
    // Hands a send plan to the running thread.
    void setPlan(SendPlan* plan) { plan_.store(plan); }
    void stop();

    // After stop().
    const LatencyHistogram& latency() const { return latency_; }
    // CPU time this thread has used so far, in seconds.
    double cpuSeconds() const;

private:
    class Sink;
    void run();
    void serve(Client& c, std::uint32_t events);

    const Protocol& protocol_;
    SharedCounts& counts_;
    int epoll_ = -1;
    std::thread thread_;
    clockid_t cpuClock_{};
    std::atomic<bool> stopping_{false};
    std::atomic<SendPlan*> plan_{nullptr};
    LatencyHistogram latency_;
};
