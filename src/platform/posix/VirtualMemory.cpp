// POSIX block reservation: anonymous private mappings.
#include "platform/VirtualMemory.h"

#include <sys/mman.h>

#include <cstdint>

namespace qor::platform {

void* reserveBlock(std::size_t size, std::size_t presentBytes) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  // The whole block: one call maps every page.
  if (presentBytes >= size) flags |= MAP_POPULATE;
#endif
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  detail::countBlockReserved();
#ifdef MADV_POPULATE_WRITE
  // Part of it: one more call maps those pages instead of a trap for each.
  // Kernels without this advice refuse it, and the pages then come on first
  // write as they would anyway.
  if (presentBytes > 0 && presentBytes < size) ::madvise(p, presentBytes, MADV_POPULATE_WRITE);
#endif
  return p;
}

void releaseBlock(void* block, std::size_t size) {
  if (!block) return;
  ::munmap(block, size);
  detail::countBlockReleased();
}

void* reserveLargeTable(std::size_t size) {
  // Mapped with room to spare, then trimmed to an aligned range: huge pages
  // only back aligned 2 MiB spans.
  const std::size_t spare = kLargeTableAlign;
  void* raw = ::mmap(nullptr, size + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + spare - 1) & ~(std::uintptr_t{spare} - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::size_t tail = start + size + spare - (aligned + size);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* table = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Advice only: without huge pages the range works the same.
  ::madvise(table, size, MADV_HUGEPAGE);
#endif
  return table;
}

void releaseLargeTable(void* table, std::size_t size) {
  if (table) ::munmap(table, size);
}

}  // namespace qor::platform
