// PagePool: 4 KiB pages from 64 KiB operating-system blocks, under one mutex.
#include "binding/PagePool.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/VirtualMemory.h"

namespace qor {

PagePool& PagePool::instance() {
  // Deliberately leaked: arenas held by static objects may release pages
  // during static destruction.
  static PagePool* pool = new PagePool();
  return *pool;
}

PagePool::Block* PagePool::findBlock(std::uintptr_t page) const noexcept {
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), page,
                             [](std::uintptr_t p, const Block* b) { return p < b->base; });
  return *(it - 1);
}

void PagePool::linkByUse(Block* block) noexcept {
  Block*& head = byUse_[block->inUse];
  block->prev = nullptr;
  block->next = head;
  if (head) head->prev = block;
  head = block;
  byUseMask_ |= std::uint32_t{1} << block->inUse;
}

void PagePool::unlinkByUse(Block* block) noexcept {
  if (block->prev)
    block->prev->next = block->next;
  else
    byUse_[block->inUse] = block->next;
  if (block->next) block->next->prev = block->prev;
  if (!byUse_[block->inUse]) byUseMask_ &= ~(std::uint32_t{1} << block->inUse);
}

void* PagePool::acquirePage() {
  std::lock_guard<platform::Mutex> lock(mutex_);
  if (byUseMask_) {
    // The fullest block with a freed page, and its page freed last.
    std::size_t use = kPagesPerBlock - 1;
    while (!(byUseMask_ & (std::uint32_t{1} << use))) --use;
    Block* block = byUse_[use];
    unlinkByUse(block);
    FreePage* page = block->freed;
    block->freed = page->next;
    --freedCount_;
    ++block->inUse;
    if (block->freed) linkByUse(block);
    ++handedOut_;
    return page;
  }
  // Pages of the newest block are handed out in ascending order straight
  // from the block, so a page is first written when it is used.
  if (untouchedPages_ == 0 && !reserveNewBlock()) return nullptr;
  Block* block = untouchedBlock_;
  void* page = reinterpret_cast<void*>(block->base + (kPagesPerBlock - untouchedPages_) * kPageSize);
  if (--untouchedPages_ == 0) untouchedBlock_ = nullptr;
  ++block->inUse;
  ++handedOut_;
  return page;
}

bool PagePool::reserveNewBlock() {
  // While blocks are taken one after another with none given back, a tree
  // is growing and will use this block whole: map all its pages at once.
  // Otherwise (a small tree, the first block of a burst) map the few pages
  // any tree takes (each slot size in use has a page of its own) and leave
  // the rest to be mapped as they are first used.
  std::unique_ptr<Block> node;
  if (spare_.empty()) {
    node = std::make_unique<Block>();
  } else {
    node.reset(spare_.back());
    spare_.pop_back();
  }
  void* memory = platform::reserveBlock(kBlockSize, growing_ ? kBlockSize : kFirstPages * kPageSize);
  if (!memory) return false;
  growing_ = true;
  Block* block = node.get();
  *block = Block{reinterpret_cast<std::uintptr_t>(memory), 0, nullptr, nullptr, nullptr};
  auto pos = std::upper_bound(blocks_.begin(), blocks_.end(), block->base,
                              [](std::uintptr_t p, const Block* b) { return p < b->base; });
  try {
    blocks_.insert(pos, block);
    // Room among the spares for every record there is, so that giving a
    // block back never allocates.
    spare_.reserve(blocks_.size() + spare_.size());
  } catch (...) {
    auto it = std::find(blocks_.begin(), blocks_.end(), block);
    if (it != blocks_.end()) blocks_.erase(it);
    platform::releaseBlock(memory, kBlockSize);
    throw;
  }
  node.release();
  untouchedBlock_ = block;
  untouchedPages_ = kPagesPerBlock;
  return true;
}

void PagePool::releasePage(void* page) noexcept {
  if (!page) return;
  std::lock_guard<platform::Mutex> lock(mutex_);
  Block* block = findBlock(reinterpret_cast<std::uintptr_t>(page));
  if (block->freed) unlinkByUse(block);
  if (--block->inUse != 0) {
    auto* freed = static_cast<FreePage*>(page);
    freed->next = block->freed;
    block->freed = freed;
    ++freedCount_;
    linkByUse(block);
    return;
  }
  // Every page of the block is free: those handed out before are on its
  // stack (this one aside), the rest (of the newest block only) were never
  // touched.
  const std::size_t untouched = block == untouchedBlock_ ? untouchedPages_ : 0;
  freedCount_ -= kPagesPerBlock - untouched - 1;
  if (block == untouchedBlock_) {
    untouchedBlock_ = nullptr;
    untouchedPages_ = 0;
  }
  growing_ = false;
  auto it = std::lower_bound(blocks_.begin(), blocks_.end(), block->base,
                             [](const Block* b, std::uintptr_t p) { return b->base < p; });
  blocks_.erase(it);
  platform::releaseBlock(reinterpret_cast<void*>(block->base), kBlockSize);
  spare_.push_back(block);  // reserved when the block was taken
}

PagePool::Stats PagePool::stats() const {
  std::lock_guard<platform::Mutex> lock(mutex_);
  return Stats{blocks_.size(), freedCount_ + untouchedPages_, handedOut_};
}

}  // namespace qor
