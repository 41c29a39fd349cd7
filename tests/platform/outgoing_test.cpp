// The send queues: messages shared by many queues and each queue's own, written with one
// gathering write, arrive byte for byte in the order queued, also when one queue is dropped or
// cannot be written and the shared storage is used again meanwhile.
#include "platform/outgoing.h"
#include "tests/support/descriptor_peer.h"

#include <QTest>

#include <memory>
#include <sys/socket.h>
#include <tuple>
#include <vector>

namespace {

// One queue and the socket pair it writes into: the near end, and the far end read here.
struct Peer {
    Peer() { std::tie(nearEnd, farEnd) = DescriptorPeer::socketPair(); }

    // Writes until the queue is empty or the socket takes no more; false when it stopped early.
    bool write() {
        while (!queue.isEmpty()) {
            const ssize_t n = queue.writeTo(nearEnd.descriptor());
            if (n <= 0) {
                queue.keepPrivately();
                return false;
            }
            queue.consume(n);
        }
        return true;
    }

    QByteArray read() {
        farEnd.receiveWaiting();
        return farEnd.takeReceived();
    }

    DescriptorPeer nearEnd, farEnd;
    outgoing::Queue queue;
    QByteArray expected;
};

QByteArray withNul(const QByteArray& text) {
    return text + '\0';
}

} // namespace

class OutgoingTest : public QObject {
    Q_OBJECT

private slots:
    // Shared lines, each queue's own messages between them, and one queue cut off halfway: the
    // others take every byte in order, and the dropped one holds nothing back.
    void sharedAndOwnMessagesArriveInOrder() {
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 3; ++i)
            peers.push_back(std::make_unique<Peer>());
        for (int line = 0; line < 200; ++line) {
            const QByteArray text = "[a] : line " + QByteArray::number(line);
            const outgoing::SharedMessage shared(text);
            for (std::size_t p = 0; p < peers.size(); ++p) {
                peers[p]->queue.append(shared);
                peers[p]->expected += withNul(text);
                if (line % (int(p) + 2) == 0) {
                    const QByteArray own = "b" + QByteArray::number(line);
                    peers[p]->queue.appendOwn(own);
                    peers[p]->expected += withNul(own);
                }
            }
            if (line == 100) {
                peers[1]->queue.clear();
                peers[1]->expected.clear();
                peers[1]->read();
            }
            if (line % 7 == 0)
                for (auto& p : peers)
                    QVERIFY(p->write());
        }
        for (auto& p : peers)
            QVERIFY(p->write());
        QCOMPARE(peers[0]->read(), peers[0]->expected);
        QCOMPARE(peers[2]->read(), peers[2]->expected);
        // The cut-off peer lost what was queued at the cut, and takes everything after it.
        QCOMPARE(peers[1]->read(), peers[1]->expected);
    }

    // A peer that stops reading keeps its bytes to itself: the shared storage that the others have
    // written goes (a stalled peer must not keep everybody's traffic alive), and what the stalled
    // one takes later is still exact.
    void aStalledQueueKeepsItsBytesWhenTheSharedStorageIsReused() {
        Peer stalled, reading;
        const int small = 4096;
        ::setsockopt(stalled.nearEnd.descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(stalled.farEnd.descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        QByteArray stalledReceived;
        bool stopped = false;
        for (int line = 0; line < 3000; ++line) {
            const QByteArray text = "[b] : " + QByteArray(line % 300, char('a' + line % 26));
            {
                const outgoing::SharedMessage shared(text);
                stalled.queue.append(shared);
                reading.queue.append(shared);
            }
            stalled.expected += withNul(text);
            reading.expected += withNul(text);
            stopped = !stalled.write() || stopped;
            QVERIFY(reading.write());
            QCOMPARE(reading.read().size(), withNul(text).size());
        }
        QVERIFY(stopped);
        QVERIFY(stalled.queue.size() > 100 * 1024);
        QCOMPARE(outgoing::sharedBlocksAlive(), 1); // the one that takes the next message
        // Now the stalled peer reads everything, in turns with the writes.
        for (int turn = 0; turn < 10000 && !stalled.queue.isEmpty(); ++turn) {
            stalledReceived += stalled.read();
            stalled.write();
        }
        stalledReceived += stalled.read();
        QCOMPARE(stalledReceived.size(), stalled.expected.size());
        QCOMPARE(stalledReceived, stalled.expected);
    }

    // Prepared messages (the answer to every newcomer) are queued as they are by many queues; a
    // queue that has not written them keeps exactly what it was given while they grow, are cut
    // back and written again from the cut, and grow past their block.
    void preparedMessagesStayAsQueuedWhileTheyChange() {
        outgoing::Prepared prepared;
        QByteArray current;
        const auto add = [&](const QByteArray& text) {
            prepared.appendMessage(text);
            current += withNul(text);
        };
        std::vector<std::unique_ptr<Peer>> peers;
        const auto queueNow = [&] {
            peers.push_back(std::make_unique<Peer>());
            peers.back()->queue.append(prepared);
            peers.back()->expected = current;
        };
        for (int i = 0; i < 20; ++i)
            add("aname" + QByteArray::number(i));
        queueNow();
        add("alater");
        queueNow();
        prepared.truncate(7); // "aname0" and its NUL
        current.truncate(7);
        add("w0");
        queueNow();
        for (int i = 0; i < 2000; ++i) // past the first block: it moves to a larger one
            add("a" + QByteArray(i % 40, 'x'));
        queueNow();
        prepared.truncate(0);
        current.clear();
        add("aonly");
        queueNow();
        for (auto& p : peers) {
            QCOMPARE(p->queue.size(), p->expected.size());
            QByteArray received;
            for (int turn = 0; turn < 1000 && !p->queue.isEmpty(); ++turn) {
                p->write();
                received += p->read();
            }
            received += p->read();
            QCOMPARE(received, p->expected);
        }
    }

    // One message larger than a shared block, and empty ones, keep their bytes and their NULs.
    void largeAndEmptyMessages() {
        Peer peer;
        const QByteArray large(200 * 1024, 'x');
        for (const QByteArray& text : {QByteArray(), large, QByteArray("y"), QByteArray()}) {
            const outgoing::SharedMessage shared(text);
            peer.queue.append(shared);
            peer.queue.appendOwn(text);
            peer.expected += withNul(text) + withNul(text);
        }
        QCOMPARE(peer.queue.size(), peer.expected.size());
        QByteArray received;
        for (int turn = 0; turn < 1000 && !peer.queue.isEmpty(); ++turn) {
            peer.write();
            received += peer.read();
        }
        received += peer.read();
        QCOMPARE(received, peer.expected);
    }
};

QTEST_GUILESS_MAIN(OutgoingTest)
#include "outgoing_test.moc"
