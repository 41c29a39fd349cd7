// A fuzz input read as a script of steps, so that the fuzzer can interleave what the peers send
// with the chat's turns to read, with departures and with the user's actions.
//
// Each step is a header byte and then the bytes its action takes: the low two bits of the header
// name the peer, the bits above it the action (taken modulo the number of actions):
//   Send    length byte, then that many bytes for the chat to receive (a message may span steps)
//   Flood   a byte and a count: (count + 1) KiB of that byte, to pass the size limits cheaply
//   Settle  the chat runs until it has handled everything sent so far
//   Leave   the peer closes its end
//   User    an action byte and an item byte: the chat's own user selects a roster item and acts
// An input that ends early ends its last step where it stops.
#pragma once

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>

enum class StepAction { Send, Flood, Settle, Leave, User };

struct Step {
    int peer;
    StepAction action;
};

class StepScript {
public:
    static constexpr int Peers = 4;
    static constexpr int Actions = 5;
    static constexpr int FloodUnit = 1024;

    StepScript(const std::uint8_t* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    bool atEnd() const { return at_ >= size_; }
    Step next() {
        const std::uint8_t header = byte();
        return {header % Peers, StepAction((header / Peers) % Actions)};
    }
    // The next byte; 0 once the input has ended.
    std::uint8_t byte() { return atEnd() ? 0 : std::uint8_t(data_[at_++]); }
    // The next n bytes, fewer when the input ends first.
    QByteArrayView bytes(std::size_t n) {
        const std::size_t taken = std::min(n, size_ - std::min(at_, size_));
        const QByteArrayView view(data_ + at_, qsizetype(taken));
        at_ += taken;
        return view;
    }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
