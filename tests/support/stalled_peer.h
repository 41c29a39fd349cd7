// A peer that has stopped reading: a plain socket to 127.0.0.1 with the smallest receive buffer
// the system allows, which reads nothing, so that the host's kernel queue for it fills after a
// little and everything more waits in the host's own queue for that connection. When the host
// runs in the test's process, the host's end can be held to a small fixed send buffer, so that
// what the kernel can take for this peer at most is known.
#pragma once

#include "descriptor_peer.h"
#include "wait_for.h"

#include <QByteArray>

class StalledPeer {
public:
    explicit StalledPeer(quint16 port);

    bool isConnected() const { return peer_.isOpen(); }
    // Sends one message and its NUL.
    void send(const QByteArray& text) { (void)peer_.send(text); }

    // The host's end (host in this process) gets the smallest send buffer the system allows,
    // fixed: the kernel no longer grows it by megabytes while the host writes. False when the
    // host's end was not found.
    bool holdHostSendBuffer();
    // The most the kernel can hold for this peer, at both ends, as the kernel reports their
    // buffers (each counted as the kernel counts it, at least a byte per byte): once the host's
    // own queue for this peer holds more, that queue never empties until this peer reads.
    qint64 kernelCapacity() const;
    // Bytes the kernel holds at the host's end, sent or not, that this peer has not received.
    qint64 heldAtHost() const;
    // Reads everything the kernel holds for it, at both ends, without running the event loop:
    // the host's own queue stays where it was. False when that did not happen within a few seconds.
    bool drain();
    // Everything received from now until the host closes the connection (within timeoutMs).
    QByteArray readToEnd(int timeoutMs = FactWaitMs);
    // Every byte received so far by drain() and readToEnd().
    const QByteArray& received() const { return peer_.received(); }

private:
    int hostEnd() const;

    DescriptorPeer peer_;
    mutable int hostEnd_ = -1;
};
