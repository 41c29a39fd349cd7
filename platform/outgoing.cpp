#include "outgoing.h"

#include "socket_system.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace outgoing {
namespace {

// A shared block holds this many bytes of messages: a few hundred chat lines share one
// allocation, and a block goes once the last queue that refers to it has written it.
constexpr qsizetype SharedBlockBytes = 64 * 1024;
// A queue's first own block: a greeting, a beep, an answer.
constexpr qsizetype FirstOwnBlockBytes = 512;
// Own blocks double up to this size (a join sequence for a big roster is many of them).
constexpr qsizetype LargestOwnBlockBytes = 64 * 1024;
// An empty queue keeps an own block this small for the next message, and gives back a larger
// one, so that thousands of idle connections stay small.
constexpr qsizetype KeptOwnBlockBytes = 4096;
// A prepared stretch's first block; it doubles as it grows.
constexpr qsizetype FirstPreparedBytes = 4096;
// Pieces handed to one write; the kernel takes what fits in the socket anyway.
constexpr int PiecesPerWrite = 64;
// Pieces written already that a queue keeps at its front before it moves the rest down.
constexpr std::size_t WrittenPiecesKept = 32;

// The block that takes the next shared message; held here until it is full.
Block* sharedBlock = nullptr;
int sharedBlocks = 0;
qint64 held = 0;

} // namespace

Block* Block::make(qsizetype capacity) {
    void* memory = ::operator new(sizeof(Block) + std::size_t(capacity));
    return new (memory) Block(capacity);
}

void Block::unref() {
    if (--refs_ > 0)
        return;
    if (shared_) {
        --sharedBlocks;
        held -= size_;
    }
    this->~Block();
    ::operator delete(this);
}

qsizetype Block::append(QByteArrayView bytes) {
    const qsizetype at = size_;
    if (!bytes.isEmpty())
        std::memcpy(data() + at, bytes.data(), std::size_t(bytes.size()));
    size_ += bytes.size();
    return at;
}

qsizetype Block::appendMessage(QByteArrayView text) {
    const qsizetype at = append(text);
    append(QByteArrayView("\0", 1));
    return at;
}

SharedMessage::SharedMessage(QByteArrayView text) : size_(text.size() + 1) {
    // Nobody refers to the block any more: it starts again from its beginning.
    if (sharedBlock && sharedBlock->unshared()) {
        held -= sharedBlock->size();
        sharedBlock->reset();
    }
    if (!sharedBlock || sharedBlock->room() < size_) {
        if (sharedBlock)
            sharedBlock->unref();
        sharedBlock = Block::make(std::max(SharedBlockBytes, size_));
        sharedBlock->markShared();
        ++sharedBlocks;
    }
    block_ = sharedBlock;
    block_->ref();
    offset_ = block_->appendMessage(text);
    held += size_;
}

Prepared::~Prepared() {
    if (block_)
        block_->unref();
}

Block* Prepared::withRoom(qsizetype size) {
    if (block_ && block_->room() >= size)
        return block_;
    const qsizetype kept = this->size();
    Block* grown = Block::make(std::max({FirstPreparedBytes, kept * 2, kept + size}));
    if (block_) {
        grown->append(QByteArrayView(block_->data(), kept));
        block_->unref(); // the queues that hold it keep it
    }
    block_ = grown;
    return block_;
}

void Prepared::appendMessage(QByteArrayView text) {
    withRoom(text.size() + 1)->appendMessage(text);
}

void Prepared::truncate(qsizetype size) {
    if (!block_ || size >= block_->size())
        return;
    if (block_->unshared()) {
        block_->truncate(size);
        return;
    }
    // A queue still holds the bytes after the cut: they stay as they were, in the old block.
    Block* copy = Block::make(std::max(FirstPreparedBytes, block_->capacity()));
    copy->append(QByteArrayView(block_->data(), size));
    block_->unref();
    block_ = copy;
}

int sharedBlocksAlive() {
    return sharedBlocks;
}

qint64 heldBytes() {
    return held;
}

void Queue::append(const SharedMessage& message) {
    push(message.block(), message.offset(), message.size());
}

void Queue::appendCopy(const SharedMessage& message) {
    appendOwnBytes(QByteArrayView(message.block()->data() + message.offset(), message.size()));
}

void Queue::appendOwn(QByteArrayView text) {
    const qsizetype size = text.size() + 1;
    Block* block = ownBlockWithRoom(size);
    push(block, block->appendMessage(text), size);
    held += size;
}

void Queue::append(const Prepared& messages) {
    if (messages.size() == 0)
        return;
    push(messages.block(), 0, messages.size());
    held += messages.size();
}

void Queue::appendOwnBytes(QByteArrayView bytes) {
    Block* block = ownBlockWithRoom(bytes.size());
    push(block, block->append(bytes), bytes.size());
    held += bytes.size();
}

// The piece continues the last one when it follows it in the same block.
void Queue::push(Block* block, qsizetype offset, qsizetype size) {
    bytes_ += size;
    if (pieceCount() > head_) {
        Piece& last = pieces_.back();
        if (last.block == block && last.offset + last.size == offset) {
            last.size += size;
            return;
        }
    }
    block->ref();
    pieces_.push_back({block, offset, size});
}

Block* Queue::ownBlockWithRoom(qsizetype size) {
    if (own_ && own_->room() >= size)
        return own_;
    qsizetype capacity = own_ ? std::min(own_->capacity() * 2, LargestOwnBlockBytes) : FirstOwnBlockBytes;
    if (own_)
        own_->unref(); // its pieces keep it while they wait
    own_ = Block::make(std::max(capacity, size));
    return own_;
}

ssize_t Queue::writeTo(int descriptor) const {
    iovec vectors[PiecesPerWrite];
    int count = 0;
    for (std::size_t i = head_; i < pieceCount() && count < PiecesPerWrite; ++i, ++count) {
        vectors[count].iov_base = pieces_[qsizetype(i)].block->data() + pieces_[qsizetype(i)].offset;
        vectors[count].iov_len = std::size_t(pieces_[qsizetype(i)].size);
    }
    return socket_system::sendPieces(descriptor, vectors, count);
}

void Queue::consume(qsizetype n) {
    bytes_ -= n;
    while (n > 0) {
        Piece& piece = pieces_[qsizetype(head_)];
        const qsizetype taken = std::min(piece.size, n);
        if (!piece.block->isShared())
            held -= taken;
        if (piece.size > n) {
            piece.offset += n;
            piece.size -= n;
            break;
        }
        n -= piece.size;
        piece.block->unref();
        ++head_;
    }
    if (head_ == pieceCount())
        return emptied();
    if (head_ > WrittenPiecesKept && head_ * 2 > pieceCount()) {
        pieces_.erase(pieces_.cbegin(), pieces_.cbegin() + qsizetype(head_));
        privateTo_ -= std::min(privateTo_, head_);
        head_ = 0;
    }
}

void Queue::keepPrivately() {
    for (std::size_t i = std::max(head_, privateTo_); i < pieceCount(); ++i) {
        Piece& piece = pieces_[qsizetype(i)];
        if (!piece.block->isShared())
            continue;
        Block* block = ownBlockWithRoom(piece.size);
        const qsizetype at = block->append(QByteArrayView(piece.block->data() + piece.offset, piece.size));
        held += piece.size;
        piece.block->unref();
        block->ref();
        piece = {block, at, piece.size};
    }
    privateTo_ = pieceCount();
}

void Queue::emptied() {
    pieces_.clear();
    head_ = privateTo_ = 0;
    if (own_ && own_->unshared() && own_->capacity() <= KeptOwnBlockBytes) {
        own_->reset();
    } else if (own_) {
        own_->unref();
        own_ = nullptr;
    }
    if (std::size_t(pieces_.capacity()) > WrittenPiecesKept)
        pieces_.squeeze();
}

void Queue::clear() {
    for (std::size_t i = head_; i < pieceCount(); ++i) {
        if (!pieces_[qsizetype(i)].block->isShared())
            held -= pieces_[qsizetype(i)].size;
        pieces_[qsizetype(i)].block->unref();
    }
    pieces_.clear();
    pieces_.squeeze();
    head_ = privateTo_ = 0;
    bytes_ = 0;
    if (own_)
        own_->unref();
    own_ = nullptr;
}

} // namespace outgoing
