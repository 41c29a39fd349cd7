// One simulated participant of the load driver: its socket and what it has half read or half sent.
#pragma once

#include <cstdint>
#include <string>

struct Client {
    int index = 0;
    int fd = -1;
    std::string inbox;  // the bytes after the last complete message
    std::string outbox; // the bytes the kernel has not taken yet
    std::int64_t connectNs = 0;
    std::int64_t joinedNs = 0;
    bool joined = false;
    // The client whose deliveries tell the senders that their lines went through.
    bool observer = false;
};
