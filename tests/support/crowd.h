// Many plain connections to a host from one loopback address of the test's choosing (any of
// 127.0.0.0/8), for the limits of one address and of descriptors. What the host sends them is
// read and dropped; they send only what they are told to.
#pragma once

#include "descriptor_peer.h"

#include <QByteArray>
#include <vector>

class Crowd {
public:
    // Opens count connections from address to 127.0.0.1:port, one after another; each is in the
    // host's listening queue when its connect returns. A connect that fails is not kept. Stalled:
    // each has the smallest receive buffer the system allows, so that what it does not read
    // soon waits at the host rather than in the kernel.
    enum class Reading { Drained, Stalled };
    Crowd(const QByteArray& address, quint16 port, int count, Reading reading = Reading::Drained);
    ~Crowd(); // resets what is left
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    int size() const { return int(peers.size()); }
    void sendAll(const QByteArray& bytes);
    // Reads what waits on every connection; how many of them the host has closed. A stalled
    // crowd that never drains never reads.
    int drain();
    // Every connection ends with a reset (SO_LINGER 0), as a program killed with unread input does.
    void resetAll();

private:
    std::vector<DescriptorPeer> peers;
};
