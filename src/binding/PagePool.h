// PagePool: the process-wide source of 4 KiB pages for the slot pools of
// every PropertyArena. Pages are cut from 64 KiB blocks taken from the
// operating system; a block goes back as soon as all 16 of its pages are free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Mutex.h"

namespace qor {

class PagePool {
 public:
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kBlockSize = 65536;
  static constexpr std::size_t kPagesPerBlock = kBlockSize / kPageSize;
  // Pages of a block mapped up front when the pool is not growing.
  static constexpr std::size_t kFirstPages = 4;

  // Created on first use and never destroyed, so arenas that outlive static
  // destruction can still give their pages back.
  static PagePool& instance();

  // A page aligned to kPageSize, or null when the system refuses a block.
  // Which free page: one that was handed out before (its memory is present)
  // rather than one never touched; among those, one of the block with the
  // most pages in use, so that the emptiest blocks drain and a block that
  // is nearly free is not filled and emptied again by short-lived trees;
  // within the block, the page freed last, whose memory is likeliest in the
  // cache. A new block is taken only when no page is free.
  void* acquirePage();
  // Gives back a page obtained from acquirePage.
  void releasePage(void* page) noexcept;

  struct Stats {
    std::size_t liveBlocks;  // blocks currently held from the system
    std::size_t freePages;   // pages of those blocks not handed out
    std::size_t pagesHandedOut;  // pages handed out since the process started
  };
  Stats stats() const;

  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

 private:
  PagePool() = default;
  ~PagePool() = default;

  // A free page that was handed out before links itself into its block's
  // stack of such pages through its first bytes.
  struct FreePage {
    FreePage* next;
  };
  struct Block {
    std::uintptr_t base;
    std::size_t inUse;       // pages handed out and not given back
    FreePage* freed;         // pages given back, the last one first
    Block* prev;             // links within byUse_[inUse] while `freed` is not empty
    Block* next;
  };

  Block* findBlock(std::uintptr_t page) const noexcept;
  bool reserveNewBlock();
  void linkByUse(Block* block) noexcept;
  void unlinkByUse(Block* block) noexcept;

  mutable platform::Mutex mutex_;
  std::vector<Block*> blocks_;  // sorted by base address
  // Records of released blocks, kept for the next ones: taking and giving
  // back blocks then allocates nothing on the heap.
  std::vector<Block*> spare_;
  // Blocks with freed pages, by pages in use (1..15); bit n of byUseMask_
  // is set while byUse_[n] is not empty.
  Block* byUse_[kPagesPerBlock] = {};
  std::uint32_t byUseMask_ = 0;
  std::size_t freedCount_ = 0;
  std::size_t handedOut_ = 0;
  // The newest block's pages that were never handed out (its highest ones).
  Block* untouchedBlock_ = nullptr;
  std::size_t untouchedPages_ = 0;
  bool growing_ = false;  // a block was taken since the last one went back
};

}  // namespace qor
