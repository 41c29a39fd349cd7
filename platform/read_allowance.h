// How fast the host reads one connection: a token bucket of messages and one of bytes, each with
// a rate and a burst. A peer that sends faster is read more slowly: its messages wait, in order,
// and what it sends meanwhile waits in the system's buffers until TCP's flow control holds the
// sender itself. Nothing is dropped. So one sender cannot take the room: a windowed participant
// shows every line it is sent, and a flood from one peer would otherwise outrun it and cut it off.
#pragma once

#include <QtGlobal>

#include <chrono>

class ReadAllowance {
public:
    // Messages per second: the benchmarks' senders at full speed send about 7,600 each among 100
    // participants (fewer among more), and a windowed participant shows about 20,000 lines a
    // second, so that one sender at this rate leaves it room for everybody else's.
    static constexpr double MessagesPerSecond = 10000;
    // Messages taken at once after a quiet time: a script's burst, a long paste line by line.
    static constexpr double MessageBurst = 5000;
    // Bytes per second: a message of the largest size (64 KiB) every 16 ms.
    static constexpr double BytesPerSecond = 4 << 20;
    // Bytes taken at once: a few messages of the largest size, and a quarter of what a
    // participant's queue may hold (Connection::SendQueueLimit), so that one sender's burst alone,
    // sent on to everybody, never cuts off a participant that reads.
    static constexpr double ByteBurst = 256 << 10;
    // A connection that waits is read again once this much time has filled its buckets: fewer
    // wake-ups, and a delay no one in a chat notices.
    static constexpr int ResumeMs = 10;

    using Clock = std::chrono::steady_clock;

    explicit ReadAllowance(Clock::time_point now = Clock::now());

    // One message may be taken now; counts it when it may.
    bool takeMessage(Clock::time_point now = Clock::now());
    // The bytes that may be received now, and the bytes received.
    qint64 bytesAllowed(Clock::time_point now = Clock::now());
    void received(qint64 bytes) { bytes_ -= double(bytes); }

private:
    void refill(Clock::time_point now);

    double messages_ = MessageBurst;
    double bytes_ = ByteBurst;
    Clock::time_point filled_;
};
