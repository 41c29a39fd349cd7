// A host of this process on a port of the system's choosing, and raw participants that speak to
// it byte by byte. Every peer and the host's log start with nothing unread: what the set-up
// brought (greeting, join sequence, forwarded "j", the host's start and join lines) is taken.
#pragma once

#include "chat_harness.h"
#include "raw_peer.h"

#include <QHash>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class HostFixture {
public:
    explicit HostFixture(const QString& hostName = QStringLiteral("ホスト"));

    // A raw connection that the host has accepted and greeted; null when that failed.
    RawPeer* connect();
    // A raw participant that has sent "j" + name and received its join sequence up to "y", and
    // whose "j" has reached every participant still connected; null when that failed.
    RawPeer* join(const QString& name);
    // Raw participants joined one after another as join() does, in the order of the names.
    template <typename... Names> std::array<RawPeer*, sizeof...(Names)> joinAll(const Names&... names) {
        return {join(names)...};
    }

    // What the host did since the last look: its new log lines and what each peer received.
    struct Outcome {
        QStringList log;
        QHash<const RawPeer*, QByteArrayList> received;
        QByteArrayList at(const RawPeer* peer) const { return received.value(peer); }
    };
    // Sends a chat line from marker and waits until it is back at every connected peer and in
    // the host's log: whatever reached the host before it has been handled by then. The line
    // itself is left out of the outcome; none when it did not come back.
    std::optional<Outcome> settle(RawPeer& marker);
    // Sends message from peer first, then settles on peer as above.
    std::optional<Outcome> settle(RawPeer& peer, const QByteArray& message);

    ChatHarness host;
    quint16 port = 0;

private:
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::vector<RawPeer*> joined;
    int settles = 0;
};
