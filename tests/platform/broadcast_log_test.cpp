// A server's broadcast log: every peer receives, byte for byte and in order, the messages for
// everybody and for joined connections that were sent while it was there, merged with its own,
// while connections join, are marked joined and leave in the middle of a sweep of writes, a
// follower's cursor is overtaken by a burst, and a peer that stops reading is given its messages
// itself. What each peer must receive is kept beside, as the host sent it: one message to every
// connection of the moment.
#include "platform/server_socket.h"
#include "tests/support/descriptor_peer.h"
#include "tests/support/wait_for.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Peer {
    DescriptorPeer end; // the test's end of the socket pair
    // The host's connection while it is open; none once closed, since the server releases it
    // after the event, and a later connection may be made in the same memory.
    Connection* c = nullptr;
    bool joined = false;
    bool reading = true; // false: it stopped reading for now
    QByteArray expected; // what the host sent it, in order

    void read() {
        if (reading)
            end.receiveWaiting();
    }
    const QByteArray& received() const { return end.received(); }
    bool open() const { return c != nullptr; }
};

// The host's side: a server whose read handler acts on what peers send, as the chat would.
//   b<text>  the text to every connection          r<text>  to the joined ones but the sender
//   o<text>  the text to the sender alone           j        the sender is joined from now on
//   n        a new connection arrives               x<k>     peer k's connection is closed
class Room {
public:
    Room() {
        server.onClientRead = [this](Connection& c) {
            while (const auto message = c.takeMessage())
                act(c, *message);
        };
    }

    Peer& connect(int bufferBytes = 0) {
        auto [ours, hosts] = DescriptorPeer::socketPair(bufferBytes);
        peers.push_back(std::make_unique<Peer>());
        Peer& p = *peers.back();
        p.end = std::move(ours);
        server.adopt(hosts.release());
        p.c = server.connection(server.connectionCount() - 1);
        return p;
    }

    void send(Peer& p, const QByteArrayList& messages) {
        sent += messages.size();
        QByteArray bytes;
        for (const QByteArray& m : messages)
            bytes += m + '\0';
        QCOMPARE(p.end.sendRaw(bytes), bytes.size());
    }

    // Runs the host until every peer that is still there has what it was sent.
    bool deliverAll() {
        return waitUntil([this] {
            bool all = handled == sent;
            for (auto& p : peers) {
                p->read();
                all = all && (!p->open() || !p->reading || p->received().size() >= p->expected.size());
            }
            return all;
        });
    }

    ServerSocket server;
    std::vector<std::unique_ptr<Peer>> peers;

private:
    qsizetype sent = 0, handled = 0; // messages
    Peer* peerOf(const Connection& c) {
        for (auto& p : peers)
            if (p->c == &c)
                return p.get();
        return nullptr;
    }

    void act(Connection& c, const QByteArray& message) {
        ++handled;
        Peer& sender = *peerOf(c);
        const QByteArray text = message.mid(1);
        switch (message.at(0)) {
        case 'b':
            server.broadcast(text);
            for (auto& p : peers)
                if (p->open())
                    p->expected += text + '\0';
            break;
        case 'r':
            server.broadcast(text, {.joinedOnly = true, .except = &c});
            for (auto& p : peers)
                if (p->open() && p->joined && p.get() != &sender)
                    p->expected += text + '\0';
            break;
        case 'o':
            c.sendMessage(text);
            sender.expected += text + '\0';
            break;
        case 'j':
            c.markJoined();
            sender.joined = true;
            break;
        case 'n':
            connect();
            break;
        case 'x': {
            Peer& gone = *peers.at(std::size_t(text.toInt()));
            gone.c->close(CloseReason::User);
            gone.c = nullptr;
            break;
        }
        }
    }
};

QByteArray line(int i, int size = 40) {
    return "line " + QByteArray::number(i) + ' ' + QByteArray(size, char('a' + i % 26));
}

} // namespace

class BroadcastLogTest : public QObject {
    Q_OBJECT

private slots:
    // Thirty peers, a burst of lines for everybody, roster notices and own messages from one of
    // them; input from others waits meanwhile, so that the sweep of writes stops for it: a new
    // connection arrives, one is marked joined while notices for the joined ones are still in
    // the log, and one is closed, all in the middle of the sweep.
    void joinsAndDeparturesInTheMiddleOfASweep() {
        Room room;
        for (int i = 0; i < 30; ++i)
            room.send(room.connect(), {"j"});
        QVERIFY(room.deliverAll());
        room.send(*room.peers[29], {"x29"}); // gone before anything: its cursor leaves the log
        QVERIFY(room.deliverAll());
        Peer& late = room.connect(); // not joined yet
        for (int round = 0; round < 20; ++round) {
            QByteArrayList burst;
            for (int i = 0; i < 10; ++i)
                burst << "b" + line(round * 10 + i) << "r" + line(i, 5) << "o" + line(i, 3);
            room.send(*room.peers[0], burst);
            if (round == 3)
                room.send(*room.peers[1], {"n", "bafter a newcomer"});
            if (round == 5)
                room.send(late, {"j", "rlate joined"});
            if (round == 7)
                room.send(*room.peers[2], {"x4", "bafter a departure"});
            QVERIFY(room.deliverAll());
        }
        for (auto& p : room.peers)
            if (p->open())
                QCOMPARE(p->received(), p->expected);
        // The closed one received what it was sent before, and nothing after.
        QVERIFY(room.peers[4]->expected.startsWith(room.peers[4]->received()));
        QVERIFY(!room.peers[4]->received().isEmpty());
        QVERIFY(room.peers.back()->expected.startsWith("after a newcomer"));
    }

    // One read event sends more than the log keeps for a follower: the cursors are overtaken and
    // the followers take their part into their own queues, then follow the log again; a peer
    // that does not read meanwhile is given every message itself, and later takes all of it.
    void anOvertakenCursorAndAStalledPeerKeepEveryByte() {
        Room room;
        for (int i = 0; i < 5; ++i)
            room.send(room.connect(), {"j"});
        Peer& stalled = room.connect(4096);
        room.send(stalled, {"j"});
        QVERIFY(room.deliverAll());
        stalled.reading = false; // reads nothing for now
        for (int round = 0; round < 3; ++round) {
            QByteArrayList burst;
            const int lines = 3 * int(BroadcastLog::OvertakeBytes) / 1000;
            for (int i = 0; i < lines; ++i) {
                burst << "b" + line(i, 1000);
                if (i % 50 == 0)
                    burst << "o" + line(i, 2) << "r" + line(i, 7);
            }
            room.send(*room.peers[round], burst);
            QVERIFY(room.deliverAll());
        }
        QVERIFY(stalled.c->queuedBytes() > 100 * 1024);
        stalled.reading = true;
        QVERIFY(room.deliverAll());
        for (auto& p : room.peers)
            QCOMPARE(p->received(), p->expected);
        QVERIFY(stalled.c->isOpen());
    }
};

QTEST_GUILESS_MAIN(BroadcastLogTest)
#include "broadcast_log_test.moc"
