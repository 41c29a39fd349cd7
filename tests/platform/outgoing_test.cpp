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
    explicit Peer(outgoing::Pool& pool, int bufferBytes = 0) : queue(pool) {
        std::tie(nearEnd, farEnd) = DescriptorPeer::socketPair(bufferBytes);
    }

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
        outgoing::Pool pool;
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 3; ++i)
            peers.push_back(std::make_unique<Peer>(pool));
        for (int line = 0; line < 200; ++line) {
            const QByteArray text = "[a] : line " + QByteArray::number(line);
            const outgoing::SharedMessage shared(pool, text);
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
        outgoing::Pool pool;
        Peer stalled(pool), reading(pool);
        const int small = 4096;
        ::setsockopt(stalled.nearEnd.descriptor(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(stalled.farEnd.descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        QByteArray stalledReceived;
        bool stopped = false;
        for (int line = 0; line < 3000; ++line) {
            const QByteArray text = "[b] : " + QByteArray(line % 300, char('a' + line % 26));
            {
                const outgoing::SharedMessage shared(pool, text);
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
        QCOMPARE(pool.sharedBlocksAlive(), 1); // the one that takes the next message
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
        outgoing::Pool pool;
        outgoing::Prepared prepared;
        QByteArray current;
        const auto add = [&](const QByteArray& text) {
            prepared.appendMessage(text);
            current += withNul(text);
        };
        std::vector<std::unique_ptr<Peer>> peers;
        const auto queueNow = [&] {
            peers.push_back(std::make_unique<Peer>(pool));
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
        outgoing::Pool pool;
        Peer peer(pool);
        const QByteArray large(200 * 1024, 'x');
        for (const QByteArray& text : {QByteArray(), large, QByteArray("y"), QByteArray()}) {
            const outgoing::SharedMessage shared(pool, text);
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

    // A queue takes some of the shared messages of one block and skips others (those not for
    // it): a piece continues another only where the bytes follow on, so it writes exactly what
    // it took, in order, and nothing of what it skipped.
    void aQueueWritesNoneOfTheSharedMessagesItSkipped_data() {
        QTest::addColumn<QList<int>>("taken"); // of the shared messages 0 to 4; -1 an own one
        QTest::newRow("every other") << QList<int>{0, 2, 4};
        QTest::newRow("the middle one skipped") << QList<int>{0, 1, 3, 4};
        QTest::newRow("the first skipped") << QList<int>{1, 2, 3, 4};
        QTest::newRow("an own message between") << QList<int>{0, -1, 1, 3};
        QTest::newRow("one alone") << QList<int>{3};
    }
    void aQueueWritesNoneOfTheSharedMessagesItSkipped() {
        QFETCH(QList<int>, taken);
        outgoing::Pool pool;
        std::vector<std::unique_ptr<outgoing::SharedMessage>> shared;
        for (int i = 0; i < 5; ++i)
            shared.push_back(
                std::make_unique<outgoing::SharedMessage>(pool, "[a] : " + QByteArray::number(i)));
        QCOMPARE(pool.sharedBlocksAlive(), 1); // all in one block, one after the other
        Peer peer(pool);
        for (int i : taken) {
            const QByteArray text = i < 0 ? QByteArray("own") : "[a] : " + QByteArray::number(i);
            if (i < 0)
                peer.queue.appendOwn(text);
            else
                peer.queue.appendShared(*shared[std::size_t(i)], shared[std::size_t(i)]->size());
            peer.expected += withNul(text);
        }
        QCOMPARE(peer.queue.size(), peer.expected.size());
        QVERIFY(peer.write());
        QCOMPARE(peer.read(), peer.expected);
    }

    // Every way a queue ends (written out, cleared with bytes in it, kept privately after a
    // stalled write, cut halfway) gives back what it held: once every queue and every message has
    // gone, the pool holds no unsent byte, and only the block that takes the next message is left.
    void theHeldBytesGoBackToNothingOnceEveryQueueHasEnded() {
        outgoing::Pool pool;
        {
            outgoing::Prepared prepared;
            prepared.appendMessage("aname");
            Peer written(pool), cleared(pool), stalled(pool, 4096), cut(pool);
            const QByteArray line(1000, 'x');
            for (int i = 0; i < 300; ++i) {
                const outgoing::SharedMessage shared(pool, line);
                for (Peer* p : {&written, &cleared, &stalled, &cut}) {
                    p->queue.append(shared);
                    p->queue.appendOwn("own");
                    p->queue.append(prepared);
                }
                if (i % 50 == 0) {
                    stalled.write(); // stops early, and keeps the rest privately
                    written.write();
                    written.read();
                }
            }
            QVERIFY(pool.heldBytes() > 0);
            QVERIFY(!stalled.write());
            cut.queue.consume(cut.queue.size() / 2);
            for (int turn = 0; turn < 1000 && !written.queue.isEmpty(); ++turn) {
                written.write();
                written.read();
            }
            cleared.queue.clear();
            QVERIFY(written.queue.isEmpty());
        }
        QCOMPARE(pool.heldBytes(), 0);
        QCOMPARE(pool.sharedBlocksAlive(), 1);
    }
};

QTEST_GUILESS_MAIN(OutgoingTest)
#include "outgoing_test.moc"
