// The block counters shared by the system-specific bodies of VirtualMemory.
#include "platform/VirtualMemory.h"

#include <atomic>

namespace qor::platform {
namespace {
std::atomic<std::uint64_t> gReserved{0};
std::atomic<std::uint64_t> gReleased{0};
}  // namespace

BlockCounts blockCounts() noexcept {
  return BlockCounts{gReserved.load(std::memory_order_relaxed), gReleased.load(std::memory_order_relaxed)};
}

namespace detail {
void countBlockReserved() noexcept { gReserved.fetch_add(1, std::memory_order_relaxed); }
void countBlockReleased() noexcept { gReleased.fetch_add(1, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace qor::platform
