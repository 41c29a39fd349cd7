// The bytes queued for sending. A message for many connections is stored once, in a block that
// every queue refers to, and a connection's own messages go into a block of its own; a queue is
// the list of pieces (a stretch of one block) in the order queued, and leaves in one gathering
// write. So a chat line for a thousand peers is copied once, not a thousand times.
//
// A queue that cannot be written at once keeps its bytes privately: it copies the shared pieces
// it still holds into its own blocks, so that one peer that stopped reading never keeps the
// blocks of everybody's later traffic alive.
#pragma once

#include <QByteArrayView>
#include <QVarLengthArray>
#include <QtGlobal>

#include <sys/types.h>

struct iovec;

namespace outgoing {

// Reference-counted storage that only grows at its end, so that the stretches handed out never
// move. One thread uses them all: the count is a plain integer.
class Block {
public:
    static Block* make(qsizetype capacity);
    void ref() { ++refs_; }
    void unref();
    bool unshared() const { return refs_ == 1; }

    char* data() { return reinterpret_cast<char*>(this + 1); }
    qsizetype size() const { return size_; }
    qsizetype capacity() const { return capacity_; }
    qsizetype room() const { return capacity_ - size_; }
    // Appends the bytes; the caller made sure there is room. Returns where they start.
    qsizetype append(QByteArrayView bytes);
    // The text and a NUL.
    qsizetype appendMessage(QByteArrayView text);
    void reset() { size_ = 0; }
    void truncate(qsizetype size) { size_ = size; }
    // A block of the shared messages, not of one queue.
    bool isShared() const { return shared_; }
    void markShared() { shared_ = true; }

private:
    explicit Block(qsizetype capacity) : capacity_(capacity) {}
    int refs_ = 1;
    bool shared_ = false;
    qsizetype size_ = 0;
    qsizetype capacity_;
};

// One message (its text and its NUL) stored once for every connection it goes to.
class SharedMessage {
public:
    explicit SharedMessage(QByteArrayView text);
    ~SharedMessage() { block_->unref(); }
    SharedMessage(const SharedMessage&) = delete;
    SharedMessage& operator=(const SharedMessage&) = delete;

    Block* block() const { return block_; }
    qsizetype offset() const { return offset_; }
    qsizetype size() const { return size_; }

private:
    Block* block_;
    qsizetype offset_;
    qsizetype size_;
};

// Messages prepared once and queued as they are by any number of queues (the answer to every
// newcomer, kept ready): they grow at their end, and a queue refers to the stretch it was given
// until it has written it. A change before the end, while a queue still holds the bytes, goes
// to a copy, so that what was queued never changes. A queue counts the stretch as its own bytes.
class Prepared {
public:
    Prepared() = default;
    ~Prepared();
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    qsizetype size() const { return block_ ? block_->size() : 0; }
    Block* block() const { return block_; }
    void appendMessage(QByteArrayView text); // the text and a NUL
    // Keeps the first `size` bytes.
    void truncate(qsizetype size);

private:
    Block* withRoom(qsizetype size);
    Block* block_ = nullptr;
};

// Shared blocks alive now, the one taking new messages included: what the queues of all
// connections keep of the shared messages.
int sharedBlocksAlive();
// The unsent bytes the queues hold, a message shared by many counted once, as it is held once:
// each queue's own bytes and the bytes of the shared blocks still alive.
qint64 heldBytes();

class Queue {
public:
    Queue() = default;
    ~Queue() { clear(); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    qsizetype size() const { return bytes_; }
    bool isEmpty() const { return bytes_ == 0; }

    void append(const SharedMessage& message);
    // Consecutive shared messages of one block, stored by a SharedMessage each.
    void appendShared(Block* block, qsizetype offset, qsizetype size) { push(block, offset, size); }
    // A copy of the shared message in an own block: for a queue that will not be written soon.
    void appendCopy(const SharedMessage& message);
    void appendOwn(QByteArrayView text); // the text and a NUL
    void append(const Prepared& messages);
    // Writes as much as the socket takes in one call: the result and errno of sendmsg().
    ssize_t writeTo(int descriptor) const;
    // The first n bytes have left.
    void consume(qsizetype n);
    // The socket took less than all: what is left is copied out of the shared blocks.
    void keepPrivately();
    void clear();

private:
    struct Piece {
        Block* block;
        qsizetype offset;
        qsizetype size;
    };
    void push(Block* block, qsizetype offset, qsizetype size);
    void appendOwnBytes(QByteArrayView bytes);
    Block* ownBlockWithRoom(qsizetype size);
    void emptied();

    std::size_t pieceCount() const { return std::size_t(pieces_.size()); }

    // Most queues hold a piece or two (the lines of one shared block): kept inside the queue, so
    // that a message for thousands of connections touches no other memory of theirs.
    QVarLengthArray<Piece, 2> pieces_;
    std::size_t head_ = 0;      // the first piece not yet written
    std::size_t privateTo_ = 0; // the pieces before this one are all in own blocks
    qsizetype bytes_ = 0;
    Block* own_ = nullptr; // the own block that takes the next own message
};

} // namespace outgoing
