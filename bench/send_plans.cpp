/*
 * Queues time-stamped chat lines on a group of senders and decides when each line goes. A plan's
 * pump appends the lines that may go through send, then flush pushes the outboxes to the sockets.
 * The windowed plan moves past its first window only as acknowledged frees room.
 */
#include "send_plans.h"

#include "socket_io.h"

void SenderGroup::send(int s, std::int64_t nowNs) {
    std::int64_t none = 0;
    // The exchange succeeds only while the value is still 0, so later sends leave the first time
    // alone.
    firstSendNs_.compare_exchange_strong(none, nowNs);
    Client& c = *senders_[std::size_t(s)];
    c.outbox += protocol_.chatLine(c.index, nowNs);
    linesSent_.fetch_add(1, std::memory_order_relaxed);
}

bool SenderGroup::flush() {
    bool done = true;
    for (Client* c : senders_)
        if (!c->outbox.empty()) {
            flushOutbox(*c);
            done = done && c->outbox.empty();
        }
    return done;
}

WindowedPlan::WindowedPlan(SenderGroup& group, int lines, int window)
    : group_(group), lines_(lines), window_(window), sent_(std::size_t(group.size())), inFlight_(std::size_t(group.size())) {}

std::int64_t WindowedPlan::pump(std::int64_t nowNs) {
    for (int s = 0; s < group_.size(); ++s)
        for (; inFlight_[std::size_t(s)] < window_ && sent_[std::size_t(s)] < lines_; ++inFlight_[std::size_t(s)], ++sent_[std::size_t(s)])
            group_.send(s, nowNs);
    return group_.flush() ? -1 : 0;
}

void WindowedPlan::acknowledged(int sender) {
    // Senders are clients 0 to S-1, so a sender's index is its place in the group.
    if (sender >= 0 && sender < group_.size() && inFlight_[std::size_t(sender)] > 0)
        --inFlight_[std::size_t(sender)];
}

std::int64_t PacedPlan::pump(std::int64_t nowNs) {
    if (startNs_ == 0)
        startNs_ = nowNs;
    for (; sent_ < total_ && startNs_ + std::int64_t(sent_ * intervalNs_) <= nowNs; ++sent_)
        group_.send(sent_ % group_.size(), nowNs);
    if (!group_.flush())
        return 0;
    if (sent_ >= total_)
        return -1;
    return startNs_ + std::int64_t(sent_ * intervalNs_) - nowNs;
}
