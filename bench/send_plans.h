// How the senders send: as fast as the server relays (a window of lines in flight per sender),
// or at a fixed total rate.
#pragma once

#include "client.h"
#include "event_thread.h"
#include "protocol.h"

#include <atomic>
#include <vector>

class SenderGroup {
public:
    SenderGroup(const Protocol& protocol, std::vector<Client*> senders) : protocol_(protocol), senders_(std::move(senders)) {}

    int size() const { return int(senders_.size()); }
    // Queues one line of sender s, stamped now, and writes what the kernel takes.
    void send(int s, std::int64_t nowNs);
    bool flush();
    std::int64_t firstSendNs() const { return firstSendNs_.load(); }
    std::uint64_t linesSent() const { return linesSent_.load(); }

private:
    const Protocol& protocol_;
    std::vector<Client*> senders_;
    std::atomic<std::int64_t> firstSendNs_{0};
    std::atomic<std::uint64_t> linesSent_{0};
};

// Every sender keeps up to `window` lines in flight until it has sent `lines`; a line counts as
// through when the observer has received it.
class WindowedPlan final : public SendPlan {
public:
    WindowedPlan(SenderGroup& group, int lines, int window);
    std::int64_t pump(std::int64_t nowNs) override;
    void acknowledged(int sender) override;

private:
    SenderGroup& group_;
    int lines_;
    int window_;
    std::vector<int> sent_;
    std::vector<int> inFlight_;
};

// `total` lines at `perSecond` lines per second, the senders taking turns.
class PacedPlan final : public SendPlan {
public:
    PacedPlan(SenderGroup& group, int total, double perSecond) : group_(group), total_(total), intervalNs_(1e9 / perSecond) {}
    std::int64_t pump(std::int64_t nowNs) override;
    void acknowledged(int) override {}

private:
    SenderGroup& group_;
    int total_;
    double intervalNs_;
    int sent_ = 0;
    std::int64_t startNs_ = 0;
};
