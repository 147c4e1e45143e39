// The operating-system layer: blocks, locks, clocks and process facts.
#include "platform/AllocationSize.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/ProcessInfo.h"
#include "platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace qor::platform;

// Each value of the second argument, from none through part to the whole block, must still give a
// block that reads as zero at both ends, starts on a 4096-byte boundary and takes writes across
// its full length.
TEST(VirtualMemory, BlockIsZeroedWritableAndAligned) {
  constexpr std::size_t kBlock = 64 * 1024;
  for (std::size_t present : {std::size_t{0}, std::size_t{16384}, kBlock}) {
    SCOPED_TRACE(present);
    auto* p = static_cast<unsigned char*>(reserveBlock(kBlock, present));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
    EXPECT_EQ(p[0], 0u);
    EXPECT_EQ(p[kBlock - 1], 0u);
    // Writing every byte, not just the first page, shows that pages beyond `present` are writable
    // too; the last byte then reads back 0xAB.
    std::memset(p, 0xAB, kBlock);
    EXPECT_EQ(p[kBlock - 1], 0xAB);
    releaseBlock(p, kBlock);
  }
}

TEST(VirtualMemory, CountsEveryBlockReservedAndReleased) {
  constexpr std::size_t kBlock = 64 * 1024;
  // Counts are compared as differences from this snapshot, so blocks other tests reserved or
  // released do not change the result.
  const BlockCounts before = blockCounts();
  void* a = reserveBlock(kBlock);
  void* b = reserveBlock(kBlock, kBlock);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(blockCounts().reserved - before.reserved, 2u);
  EXPECT_EQ(blockCounts().released - before.released, 0u);
  releaseBlock(a, kBlock);
  // A null pointer is released without being counted: `released` rises by two for the two real
  // blocks only.
  releaseBlock(nullptr, kBlock);  // nothing to give back, nothing counted
  releaseBlock(b, kBlock);
  EXPECT_EQ(blockCounts().reserved - before.reserved, 2u);
  EXPECT_EQ(blockCounts().released - before.released, 2u);
}

// Four threads each add 20000 under the lock, so any lost increment leaves the total below 4 ×
// 20000 = 80000.
TEST(Mutex, SerialisesCounterAcrossThreads) {
  Mutex m;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard<Mutex> g(m);
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(Mutex, RecursiveMutexReentersOnOneThreadOnly) {
  RecursiveMutex m;
  m.lock();
  // The thread already holds the lock once, so this second acquisition must succeed and raises the
  // hold count to two.
  EXPECT_TRUE(m.try_lock());  // same thread: re-entry
  bool otherGot = true;
  std::thread([&] { otherGot = m.try_lock(); }).join();
  EXPECT_FALSE(otherGot);
  // Two unlocks match the lock and the try_lock; only after both can another thread acquire it, as
  // the next thread checks.
  m.unlock();
  m.unlock();
  std::thread([&] {
    otherGot = m.try_lock();
    if (otherGot) m.unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

TEST(Clock, UtcFileTimeMatchesSystemClock) {
  auto sys = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // Dividing the distance from the Unix epoch by 10000 gives milliseconds comparable with
  // system_clock, which makes each tick 100 ns; a gap of up to two seconds is allowed.
  std::uint64_t ms = (utcFileTime() - kUnixEpochFileTime) / 10000;
  EXPECT_NEAR(static_cast<double>(ms), static_cast<double>(sys), 2000.0);
}

TEST(Clock, LocalTimeFieldsAreInRange) {
  LocalTime t = localTime();
  // Only plausibility is checked: a floor for the year and the upper bounds of month, hour and
  // millisecond.
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.millisecond, 999);
}

TEST(Clock, HighResolutionCounterIsMonotonic) {
  std::uint64_t a = highResolutionCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::uint64_t b = highResolutionCounter();
  EXPECT_GT(b, a);
  // Ticks times 1000 over ticks per second gives elapsed milliseconds; for example 20000 ticks at
  // 10000000 per second give 2, and a 2 ms sleep must show at least 1.
  EXPECT_GE((b - a) * 1000 / highResolutionFrequency(), 1u);
}

TEST(ProcessInfo, ExecutableAndThread) {
  // The running binary's path must contain the test executable's name.
  EXPECT_NE(executablePath().find("platform_tests"), std::string::npos);
  // A live thread's id is non-zero, and two threads alive in turn must not report the same id.
  std::uint32_t mine = currentThreadId(), other = 0;
  std::thread([&] { other = currentThreadId(); }).join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
  debugOutput("debug channel smoke\n");  // must not crash without a debugger
}

TEST(AllocationSize, CoversTheRequestAndFollowsReallocation) {
  // A null pointer has size zero; each real block must report at least the bytes asked for.
  EXPECT_EQ(allocationSize(nullptr), 0u);
  // Sizes run from 1 byte to 1 MiB; after realloc to three times the request, such as 24 to 72,
  // the reported size must cover the new request.
  for (std::size_t request : {std::size_t{1}, std::size_t{24}, std::size_t{1000}, std::size_t{1} << 20}) {
    void* block = std::malloc(request);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(allocationSize(block), request) << request;
    void* grown = std::realloc(block, request * 3);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(allocationSize(grown), request * 3) << request;
    std::free(grown);
  }
}
