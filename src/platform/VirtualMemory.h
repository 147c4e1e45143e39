// Reserving and releasing large blocks of address space straight from the
// operating system, for allocators that carve their own pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qor::platform {

// Reserves and commits `size` bytes of read-write memory, aligned to at least
// 64 KiB. Returns null when the system refuses. The first `presentBytes` are
// made present at once where the system can do that in one call (for a
// caller about to use them); the other pages are on their first write.
void* reserveBlock(std::size_t size, std::size_t presentBytes = 0);

// Returns a block obtained from reserveBlock to the system.
void releaseBlock(void* block, std::size_t size);

// Memory for one large table (a hash table's entries): `size` bytes of
// zeroed read-write memory, aligned to at least 64 KiB. Where the system
// offers huge pages the range is aligned to kLargeTableAlign and the system
// is asked to back it with them, so that a table
// of several megabytes takes a handful of page faults and TLB entries
// instead of one per 4 KiB. Null when the system refuses. Not counted as a
// block.
inline constexpr std::size_t kLargeTableAlign = std::size_t{2} << 20;
void* reserveLargeTable(std::size_t size);
void releaseLargeTable(void* table, std::size_t size);

// Blocks reserved and released since the process started. Each is one relaxed
// atomic increment next to a system call that costs thousands of times more,
// so they are always counted; benchmarks and tests read them to see how
// often memory goes to and from the system.
struct BlockCounts {
  std::uint64_t reserved;
  std::uint64_t released;
};
BlockCounts blockCounts() noexcept;

namespace detail {
// Called by the system-specific bodies of reserveBlock and releaseBlock.
void countBlockReserved() noexcept;
void countBlockReleased() noexcept;
}  // namespace detail

}  // namespace qor::platform
