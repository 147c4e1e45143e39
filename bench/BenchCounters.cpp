// BenchCounters: page faults from getrusage, blocks from the platform layer,
// arena pages from the page pool, and heap calls from the malloc family,
// which this program (and only this program) wraps: operator new, RapidJSON's
// CrtAllocator, msgpack-c's zone and our element arrays all end here.
#include "BenchCounters.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstddef>

#include "binding/PagePool.h"
#include "platform/VirtualMemory.h"

// These are glibc's own allocator entry points. The wrappers below forward to them, because
// calling malloc from inside the wrapper would call the wrapper again.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {

// Every successful malloc, calloc or realloc adds to gAllocs, whether or not peak counting is on.
// The live and peak byte totals move only between startPeakCount and stopPeakCount.
std::atomic<std::int64_t> gAllocs{0};
std::atomic<bool> gPeakCounting{false};
std::atomic<std::int64_t> gLiveBytes{0};
std::atomic<std::int64_t> gPeakBytes{0};

void countAdd(void* p) {
  if (!p) return;
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  if (!gPeakCounting.load(std::memory_order_relaxed)) return;
  // The usable size of the chunk can be larger than the size asked for, so live and peak bytes
  // count what the heap actually holds.
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const auto now = gLiveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  auto peak = gPeakBytes.load(std::memory_order_relaxed);
  // When compare_exchange_weak fails it reloads peak, so the loop ends once another thread has
  // stored a peak at least as large. For example, with peak 100 and two threads at 120 and 130,
  // the larger value survives.
  while (now > peak && !gPeakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void countRemove(void* p) {
  if (!p || !gPeakCounting.load(std::memory_order_relaxed)) return;
  // The size is read from the block itself, so this has to run before the block goes back to the
  // heap.
  gLiveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t n) {
  void* p = __libc_malloc(n);
  countAdd(p);
  return p;
}
void* calloc(std::size_t n, std::size_t size) {
  void* p = __libc_calloc(n, size);
  countAdd(p);
  return p;
}
void* realloc(void* old, std::size_t n) {
  // A realloc is counted as one removal and one allocation.
  countRemove(old);
  void* p = __libc_realloc(old, n);
  // A failed realloc with n > 0 leaves the old block alive, so it is added back. With n == 0 and a
  // null result the old block is gone and nothing is added.
  countAdd(p ? p : (n ? old : nullptr));
  return p;
}
void free(void* p) {
  countRemove(p);
  __libc_free(p);
}
}

namespace qor::bench {

CostTotals costTotals() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const platform::BlockCounts blocks = platform::blockCounts();
  return CostTotals{static_cast<std::int64_t>(usage.ru_minflt), static_cast<std::int64_t>(blocks.reserved),
                    static_cast<std::int64_t>(blocks.released),
                    static_cast<std::int64_t>(PagePool::instance().stats().pagesHandedOut),
                    gAllocs.load(std::memory_order_relaxed)};
}

OpCounters::~OpCounters() {
  const CostTotals end = costTotals();
  // kAvgIterations makes the reported value the total divided by the iteration count. For example,
  // 5000 allocations over 1000 iterations report 5.
  auto per = [](std::int64_t n) { return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations); };
  state_.counters["faults"] = per(end.faults - start_.faults);
  state_.counters["blocks_mapped"] = per(end.blocksMapped - start_.blocksMapped);
  state_.counters["blocks_released"] = per(end.blocksReleased - start_.blocksReleased);
  state_.counters["arena_pages"] = per(end.arenaPages - start_.arenaPages);
  state_.counters["allocs"] = per(end.allocs - start_.allocs);
}

void startPeakCount() {
  // The two byte totals are cleared before counting is switched on.
  gLiveBytes = 0;
  gPeakBytes = 0;
  gPeakCounting = true;
}

double peakHeapBytes() { return static_cast<double>(gPeakBytes.load()); }

void stopPeakCount() { gPeakCounting = false; }

}  // namespace qor::bench
