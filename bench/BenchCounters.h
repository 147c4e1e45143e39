// BenchCounters: what a benchmark's operation costs besides its time, in
// figures that do not depend on how fast the machine is:
//   faults           minor page faults (fresh pages the process touched)
//   blocks_mapped    64 KiB blocks the arena's page pool took from the system
//   blocks_released  blocks it gave back
//   arena_pages      4 KiB pages the page pool handed out (ours only)
//   allocs           calls of malloc, calloc, realloc (operator new included)
// Each is reported per iteration as a Google Benchmark counter: make an
// OpCounters just before the timed loop; it reads the totals again when it
// goes out of scope, after the loop.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace qor::bench {

struct CostTotals {
  std::int64_t faults;
  std::int64_t blocksMapped;
  std::int64_t blocksReleased;
  std::int64_t arenaPages;
  std::int64_t allocs;
};

// The process's totals so far.
CostTotals costTotals();

class OpCounters {
 public:
  explicit OpCounters(benchmark::State& state) : state_(state), start_(costTotals()) {}
  ~OpCounters();
  OpCounters(const OpCounters&) = delete;
  OpCounters& operator=(const OpCounters&) = delete;

 private:
  benchmark::State& state_;
  CostTotals start_;
};

// Heap accounting for the peak-memory benchmarks: bytes in use at the peak
// since startPeakCount, counted through the wrapped malloc family.
void startPeakCount();
double peakHeapBytes();
void stopPeakCount();

}  // namespace qor::bench
