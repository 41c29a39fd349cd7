/*
 * Hands pieces of a stream from one calling thread to one worker thread that hashes them in order.
 * The caller alternates piece() and commit(), then takes hexResult(). The mutex guards the queue,
 * the spare buffers and the flags, while current belongs to the caller and the hash runs with the
 * mutex released.
 */
#include "hash_worker.h"

HashWorker::HashWorker() : worker([this] { run(); }) {}

HashWorker::~HashWorker() {
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so that run() cannot miss it between testing its condition and
        // going to sleep. Pieces still queued are hashed before join() returns.
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

char* HashWorker::piece() {
    if (current.isEmpty()) {
        std::unique_lock lock(mutex);
        // At most 8 buffers of 1 MiB are ever made; after that the caller waits for one to come
        // back.
        changed.wait(lock, [this] { return !spare.empty() || pieces < Pieces; });
        if (!spare.empty()) {
            current = std::move(spare.back());
            spare.pop_back();
        } else {
            ++pieces;
            current = QByteArray(PieceBytes, Qt::Uninitialized);
        }
    }
    return current.data();
}

void HashWorker::commit(qsizetype offset, qsizetype size) {
    // current stays as it is, so the next piece() returns the same buffer.
    if (size <= 0)
        return;
    {
        std::lock_guard lock(mutex);
        queue.push_back({std::move(current), offset, size});
    }
    current = QByteArray();
    changed.notify_all();
}

QByteArray HashWorker::hexResult() {
    std::unique_lock lock(mutex);
    // run() takes a piece and sets hashing under one lock, so an empty queue with hashing false
    // means that every committed piece is in the digest.
    changed.wait(lock, [this] { return queue.empty() && !hashing; });
    return hash.hexResult();
}

void HashWorker::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty())
            return; // stopping, with nothing left
        Piece piece = std::move(queue.front());
        queue.pop_front();
        hashing = true;
        // Unlocked while hashing, so that the caller can go on committing pieces meanwhile.
        lock.unlock();
        hash.add(QByteArrayView(piece.bytes).sliced(piece.offset, piece.size));
        lock.lock();
        hashing = false;
        spare.push_back(std::move(piece.bytes));
        changed.notify_all();
    }
}
