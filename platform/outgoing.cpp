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

} // namespace

BlockRef Block::make(qsizetype capacity) {
    void* memory = ::operator new(sizeof(Block) + std::size_t(capacity));
    return BlockRef(new (memory) Block(capacity));
}

void Block::release() {
    if (--refs_ > 0)
        return;
    if (pool_) {
        --pool_->sharedBlocks_;
        pool_->held_ -= size_;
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

const BlockRef& Pool::sharedBlockWithRoom(qsizetype size) {
    // Nobody refers to the block any more: it starts again from its beginning.
    if (sharedBlock_ && sharedBlock_->unshared()) {
        held_ -= sharedBlock_->size();
        sharedBlock_->reset();
    }
    if (!sharedBlock_ || sharedBlock_->room() < size) {
        sharedBlock_ = Block::make(std::max(SharedBlockBytes, size));
        sharedBlock_->markShared(*this);
        ++sharedBlocks_;
    }
    return sharedBlock_;
}

SharedMessage::SharedMessage(Pool& pool, QByteArrayView text)
    : block_(pool.sharedBlockWithRoom(text.size() + 1)), size_(text.size() + 1) {
    offset_ = block_->appendMessage(text);
    pool.held_ += size_;
}

Block* Prepared::withRoom(qsizetype size) {
    if (block_ && block_->room() >= size)
        return block_.get();
    const qsizetype kept = this->size();
    BlockRef grown = Block::make(std::max({FirstPreparedBytes, kept * 2, kept + size}));
    if (block_)
        grown->append(QByteArrayView(block_->data(), kept)); // the queues that hold the old one keep it
    block_ = std::move(grown);
    return block_.get();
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
    BlockRef copy = Block::make(std::max(FirstPreparedBytes, block_->capacity()));
    copy->append(QByteArrayView(block_->data(), size));
    block_ = std::move(copy);
}

void Queue::append(const SharedMessage& message) {
    push(message.block_, message.offset(), message.size());
}

void Queue::appendShared(const SharedMessage& first, qsizetype size) {
    push(first.block_, first.offset(), size);
}

void Queue::appendCopy(const SharedMessage& message) {
    appendOwnBytes(QByteArrayView(message.block()->data() + message.offset(), message.size()));
}

void Queue::appendOwn(QByteArrayView text) {
    const qsizetype size = text.size() + 1;
    const BlockRef& block = ownBlockWithRoom(size);
    push(block, block->appendMessage(text), size);
    pool_.held_ += size;
}

void Queue::append(const Prepared& messages) {
    if (messages.size() == 0)
        return;
    push(messages.block_, 0, messages.size());
    pool_.held_ += messages.size();
}

void Queue::appendOwnBytes(QByteArrayView bytes) {
    const BlockRef& block = ownBlockWithRoom(bytes.size());
    push(block, block->append(bytes), bytes.size());
    pool_.held_ += bytes.size();
}

// The piece continues the last one when it follows it in the same block: a queue that skipped a
// message of the block (one not for it) starts a piece of its own after the gap.
void Queue::push(const BlockRef& block, qsizetype offset, qsizetype size) {
    bytes_ += size;
    if (pieceCount() > head_) {
        Piece& last = pieces_.back();
        if (last.block == block && last.offset + last.size == offset) {
            last.size += size;
            return;
        }
    }
    pieces_.push_back({block, offset, size});
}

const BlockRef& Queue::ownBlockWithRoom(qsizetype size) {
    if (own_ && own_->room() >= size)
        return own_;
    const qsizetype capacity =
        own_ ? std::min(own_->capacity() * 2, LargestOwnBlockBytes) : FirstOwnBlockBytes;
    own_ = Block::make(std::max(capacity, size)); // the pieces of the old one keep it while they wait
    return own_;
}

ssize_t Queue::writeTo(int descriptor) const {
    iovec vectors[PiecesPerWrite];
    int count = 0;
    for (std::size_t i = head_; i < pieceCount() && count < PiecesPerWrite; ++i, ++count) {
        const Piece& piece = pieces_[qsizetype(i)];
        vectors[count].iov_base = piece.block->data() + piece.offset;
        vectors[count].iov_len = std::size_t(piece.size);
    }
    return socket_system::sendPieces(descriptor, vectors, count);
}

void Queue::consume(qsizetype n) {
    bytes_ -= n;
    while (n > 0) {
        Piece& piece = pieces_[qsizetype(head_)];
        const qsizetype taken = std::min(piece.size, n);
        if (!piece.block->isShared())
            pool_.held_ -= taken;
        if (piece.size > n) {
            piece.offset += n;
            piece.size -= n;
            break;
        }
        n -= piece.size;
        piece.block = BlockRef();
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
        const BlockRef& block = ownBlockWithRoom(piece.size);
        const qsizetype at = block->append(QByteArrayView(piece.block->data() + piece.offset, piece.size));
        pool_.held_ += piece.size;
        piece = {block, at, piece.size};
    }
    privateTo_ = pieceCount();
}

void Queue::emptied() {
    pieces_.clear();
    head_ = privateTo_ = 0;
    if (own_ && own_->unshared() && own_->capacity() <= KeptOwnBlockBytes)
        own_->reset();
    else
        own_ = BlockRef();
    if (std::size_t(pieces_.capacity()) > WrittenPiecesKept)
        pieces_.squeeze();
}

void Queue::clear() {
    for (std::size_t i = head_; i < pieceCount(); ++i)
        if (!pieces_[qsizetype(i)].block->isShared())
            pool_.held_ -= pieces_[qsizetype(i)].size;
    pieces_.clear();
    pieces_.squeeze();
    head_ = privateTo_ = 0;
    bytes_ = 0;
    own_ = BlockRef();
}

} // namespace outgoing
