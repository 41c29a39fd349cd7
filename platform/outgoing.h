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
#include <utility>

struct iovec;

namespace outgoing {

class Block;
class Pool;

// A counted reference to a block: a copy is one more reference, the end of one releases it, and
// the last release frees the block. One thread uses them all: the count is a plain integer.
class BlockRef {
public:
    BlockRef() = default;
    BlockRef(const BlockRef& other);
    BlockRef(BlockRef&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    BlockRef& operator=(BlockRef other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~BlockRef();

    Block* get() const { return block_; }
    Block* operator->() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    friend bool operator==(const BlockRef& a, const BlockRef& b) { return a.block_ == b.block_; }

private:
    friend class Block;
    explicit BlockRef(Block* made) : block_(made) {} // takes the reference a block is made with
    Block* block_ = nullptr;
};

// Storage that only grows at its end, so that the stretches handed out never move.
class Block {
public:
    static BlockRef make(qsizetype capacity);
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
    // A block of the shared messages of a pool, not of one queue: its bytes count in the pool's
    // held bytes until it goes.
    bool isShared() const { return pool_ != nullptr; }
    void markShared(Pool& pool) { pool_ = &pool; }

private:
    friend class BlockRef;
    explicit Block(qsizetype capacity) : capacity_(capacity) {}
    void release();
    int refs_ = 1;
    Pool* pool_ = nullptr;
    qsizetype size_ = 0;
    qsizetype capacity_;
};

inline BlockRef::BlockRef(const BlockRef& other) : block_(other.block_) {
    if (block_)
        ++block_->refs_;
}

inline BlockRef::~BlockRef() {
    if (block_)
        block_->release();
}

// What the queues of the program hold together: the shared block that takes the next message,
// the shared blocks alive, and the unsent bytes, a message shared by many counted once, as it is
// held once (each queue's own bytes and the bytes of the shared blocks still alive). The write
// scheduler owns the program's pool, whose held bytes its budget reads; a test makes its own.
class Pool {
public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The block that takes the next message counts only while somebody refers to it.
    qint64 heldBytes() const {
        return held_ - (sharedBlock_ && sharedBlock_->unshared() ? sharedBlock_->size() : 0);
    }
    // The one taking new messages included.
    int sharedBlocksAlive() const { return sharedBlocks_; }

private:
    friend class Block;
    friend class Queue;
    friend class SharedMessage;
    // The shared block with room for size bytes, started again when nobody refers to it.
    const BlockRef& sharedBlockWithRoom(qsizetype size);

    // The counts first: the block goes before them, and counts its going.
    int sharedBlocks_ = 0;
    qint64 held_ = 0;
    BlockRef sharedBlock_;
};

// One message (its text and its NUL) stored once for every connection it goes to.
class SharedMessage {
public:
    SharedMessage(Pool& pool, QByteArrayView text);

    Block* block() const { return block_.get(); }
    qsizetype offset() const { return offset_; }
    qsizetype size() const { return size_; }

private:
    friend class Queue;
    BlockRef block_;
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
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    qsizetype size() const { return block_ ? block_->size() : 0; }
    Block* block() const { return block_.get(); }
    void appendMessage(QByteArrayView text); // the text and a NUL
    // Keeps the first `size` bytes.
    void truncate(qsizetype size);

private:
    friend class Queue;
    Block* withRoom(qsizetype size);
    BlockRef block_;
};

class Queue {
public:
    explicit Queue(Pool& pool) : pool_(pool) {}
    ~Queue() { clear(); }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    qsizetype size() const { return bytes_; }
    bool isEmpty() const { return bytes_ == 0; }

    void append(const SharedMessage& message);
    // Consecutive shared messages of one block, from `first` on and `size` bytes in all, each
    // stored by a SharedMessage.
    void appendShared(const SharedMessage& first, qsizetype size);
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
        BlockRef block;
        qsizetype offset;
        qsizetype size;
    };
    void push(const BlockRef& block, qsizetype offset, qsizetype size);
    void appendOwnBytes(QByteArrayView bytes);
    const BlockRef& ownBlockWithRoom(qsizetype size);
    void emptied();

    std::size_t pieceCount() const { return std::size_t(pieces_.size()); }

    // Most queues hold a piece or two (the lines of one shared block): kept inside the queue, so
    // that a message for thousands of connections touches no other memory of theirs.
    QVarLengthArray<Piece, 2> pieces_;
    std::size_t head_ = 0;      // the first piece not yet written
    std::size_t privateTo_ = 0; // the pieces before this one are all in own blocks
    qsizetype bytes_ = 0;
    BlockRef own_; // the own block that takes the next own message
    Pool& pool_;
};

} // namespace outgoing
