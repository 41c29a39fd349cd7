/*
 * Sets up a host in this process and raw peers whose start-up messages are already read, so that a
 * test sees what its own steps cause. The peers list owns the connections, while joined names
 * those that are checked for the next newcomer's "j". settle() sends a numbered chat line and uses
 * its return as the mark where collecting stops.
 */
#include "host_fixture.h"

#include "platform/cp932.h"

HostFixture::HostFixture(const QString& hostName) : host(hostName) {
    port = host.host();
    host.takeLog();
}

RawPeer* HostFixture::connect() {
    std::unique_ptr<RawPeer> peer = RawPeer::connectTo(port);
    if (!peer || !peer->waitFor("v1"))
        return nullptr;
    peer->take();
    peers.push_back(std::move(peer));
    return peers.back().get();
}

RawPeer* HostFixture::join(const QString& name) {
    RawPeer* peer = connect();
    if (!peer)
        return nullptr;
    const QByteArray j = "j" + sjis(name);
    peer->send(j);
    if (!peer->waitFor("y"))
        return nullptr;
    peer->take();
    // The newcomer is added after this loop, so it does not wait for its own "j".
    for (RawPeer* other : joined) {
        if (other->tcp().state() != QAbstractSocket::ConnectedState)
            continue;
        if (!other->waitFor(j))
            return nullptr;
        other->take();
    }
    joined.push_back(peer);
    if (!host.waitForLog(QStringLiteral("<%1> が参加します").arg(name)))
        return nullptr;
    host.takeLog();
    return peer;
}

std::optional<HostFixture::Outcome> HostFixture::settle(RawPeer& marker) {
    const QByteArray line = "[settle] : " + QByteArray::number(++settles);
    marker.send(line);
    Outcome outcome;
    // A failed wait does not return at once: the log and the peers are still read, and nullopt
    // comes at the end.
    bool missing = !host.waitForLog(cp932::toUnicode(line));
    outcome.log = host.takeLog();
    if (!outcome.log.isEmpty())
        outcome.log.removeLast();
    for (const auto& peer : peers) {
        if (peer->tcp().state() != QAbstractSocket::ConnectedState)
            continue;
        QByteArrayList received = peer->takeThrough(line);
        missing = missing || received.isEmpty();
        if (!received.isEmpty())
            received.removeLast();
        outcome.received.insert(peer.get(), received);
    }
    if (missing)
        return std::nullopt;
    return outcome;
}

std::optional<HostFixture::Outcome> HostFixture::settle(RawPeer& peer, const QByteArray& message) {
    peer.send(message);
    return settle(peer);
}
