// Windows block reservation: VirtualAlloc reserves and commits in one call, on
// the system's 64 KiB allocation granularity.
#include "platform/VirtualMemory.h"

#include "platform/windows/WindowsApi.h"

namespace qor::platform {

// Committed pages are made present on first touch; there is no cheaper way
// to have them at once, so `presentBytes` is not used.
void* reserveBlock(std::size_t size, std::size_t /*presentBytes*/) {
  void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block) detail::countBlockReserved();
  return block;
}

void releaseBlock(void* block, std::size_t) {
  // MEM_RELEASE frees the whole reservation and requires a size of 0.
  if (!block) return;
  ::VirtualFree(block, 0, MEM_RELEASE);
  detail::countBlockReleased();
}

// Large pages need a privilege a plug-in's process does not hold; the table
// gets ordinary committed pages, on the 64 KiB allocation granularity.
void* reserveLargeTable(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseLargeTable(void* table, std::size_t) {
  if (table) ::VirtualFree(table, 0, MEM_RELEASE);
}

}  // namespace qor::platform
