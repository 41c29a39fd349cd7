// SHA-256 on a thread of its own, beside the event loop: the receiver reads each piece straight
// into a buffer of the worker's, hands it over once written to the file and goes on reading while
// the hash catches up, so that receiving costs the time of the slower of the two rather than of
// both. The worker touches nothing but its pieces and its hash; it never sees the chat.
#pragma once

#include "sha256.h"

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class HashWorker {
public:
    // Bytes that may wait for the hash: a few pieces, so that memory stays flat whatever the file.
    static constexpr qsizetype PieceBytes = 1 << 20;
    static constexpr int Pieces = 8;

    HashWorker();
    ~HashWorker();
    HashWorker(const HashWorker&) = delete;
    HashWorker& operator=(const HashWorker&) = delete;

    // The buffer to read the next piece into, PieceBytes long; waits only while the hash is
    // Pieces pieces behind.
    char* piece();
    // Hands size bytes of the piece, from offset on, to the hash; the next piece() is a new one.
    void commit(qsizetype offset, qsizetype size);
    // The digest of everything handed over, once the queue is empty; the hash starts again.
    QByteArray hexResult();

private:
    struct Piece {
        QByteArray bytes;
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    void run();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> queue;
    std::vector<QByteArray> spare; // pieces the hash has done with, for reuse
    int pieces = 0;                // pieces in use or spare
    bool hashing = false;          // the worker holds a piece
    bool stopping = false;
    QByteArray current; // the piece being read into
    Sha256 hash;
    std::thread worker;
};
