/*
 * Fills both buckets by the time passed since filled_: for messages only once less than one is
 * left, for bytes at each query.
 */
#include "read_allowance.h"

#include <algorithm>

ReadAllowance::ReadAllowance(Clock::time_point now) : filled_(now) {}

void ReadAllowance::refill(Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - filled_).count();
    if (seconds <= 0)
        return;
    filled_ = now;
    messages_ = std::min(MessageBurst, messages_ + seconds * MessagesPerSecond);
    bytes_ = std::min(ByteBurst, bytes_ + seconds * BytesPerSecond);
}

bool ReadAllowance::takeMessage(Clock::time_point now) {
    if (messages_ < 1)
        refill(now);
    if (messages_ < 1)
        return false;
    messages_ -= 1;
    return true;
}

qint64 ReadAllowance::bytesAllowed(Clock::time_point now) {
    refill(now);
    // received() subtracts without a check, so bytes_ can be below zero; the caller then gets 0.
    return std::max<qint64>(0, qint64(bytes_));
}
