// Value-tree benchmarks: building, copying and moving trees with our
// BindingProperty against RapidJSON documents and nlohmann::json, and the
// peak memory one 100,000-item tree takes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <string>
#include <vector>

#include "binding/BindingProperty.h"
#include "BenchCounters.h"
#include "binding/PagePool.h"

namespace {

using qor::BindingProperty;
using Json = nlohmann::json;

constexpr int kItems = 100000;
constexpr int kNumbers = 1000000;
const char* const kKeys[5] = {"id", "name", "owner", "state", "type"};

// Member values: three distinct per item, two drawn from small sets.
const std::vector<std::string>& itemTexts() {
  // 500,000 strings are built on first use, five per item in kKeys order. For example, i = 6 gives
  // "item-6", "Item number 6", "owner-6", "expired" and "SPRAY".
  static const std::vector<std::string> texts = [] {
    const char* types[] = {"GEAR", "EMOTE", "SPRAY", "TITLE"};
    std::vector<std::string> t;
    // Reserving the full size keeps the vector from reallocating while it grows.
    t.reserve(std::size_t{kItems} * 5);
    for (int i = 0; i < kItems; ++i) {
      t.push_back("item-" + std::to_string(i));
      t.push_back("Item number " + std::to_string(i));
      t.push_back("owner-" + std::to_string(i % 1000));
      t.push_back(i % 3 ? "active" : "expired");
      t.push_back(types[i % 4]);
    }
    return t;
  }();
  return texts;
}

// ---- Builders ----

void buildOurs(BindingProperty& root) {
  const auto& texts = itemTexts();
  root.makeCollection();
  for (int i = 0; i < kItems; ++i) {
    BindingProperty& item = root.append();
    // The index i*5+k pairs key k with the text in that slot.
    for (int k = 0; k < 5; ++k) item.member(kKeys[k]).setString(texts[std::size_t(i) * 5 + k]);
  }
}

void buildRapid(rapidjson::Document& doc) {
  const auto& texts = itemTexts();
  auto& alloc = doc.GetAllocator();
  doc.SetArray();
  for (int i = 0; i < kItems; ++i) {
    rapidjson::Value item(rapidjson::kObjectType);
    for (int k = 0; k < 5; ++k) {
      const std::string& s = texts[std::size_t(i) * 5 + k];
      // StringRef stores only a pointer to the key, which works because kKeys points at string
      // literals. The value string is copied with the document's allocator.
      item.AddMember(rapidjson::StringRef(kKeys[k]),
                     rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), alloc), alloc);
    }
    // PushBack takes item by RapidJSON's move semantics and leaves it null, so each item's members
    // end up in the document.
    doc.PushBack(item, alloc);
  }
}

void buildNlohmann(Json& root) {
  const auto& texts = itemTexts();
  root = Json::array();
  for (int i = 0; i < kItems; ++i) {
    // emplace_back returns a reference to the new element, so the members are written into the
    // array in place.
    Json& item = root.emplace_back(Json::object());
    for (int k = 0; k < 5; ++k) item[kKeys[k]] = texts[std::size_t(i) * 5 + k];
  }
}

// Peak heap (plus our arena blocks) while one tree is built and held.
template <typename Build>
double peakBytes(Build&& build) {
  // Only blocks the pool gains after this point are charged to the tree.
  const std::size_t blocksBefore = qor::PagePool::instance().stats().liveBlocks;
  qor::bench::startPeakCount();
  double peak = 0;
  // The builder calls this callback while its tree is still held. The heap peak covers the whole
  // build, but the block count is read at that single moment.
  build([&] {
    const std::size_t blocks = qor::PagePool::instance().stats().liveBlocks - blocksBefore;
    peak = qor::bench::peakHeapBytes() + static_cast<double>(blocks * qor::PagePool::kBlockSize);
  });
  // The tree is destroyed inside build, so its frees happen while counting is still on.
  qor::bench::stopPeakCount();
  return peak;
}

// ---- tree_build ----

void treeBuildOurs(benchmark::State& state) {
  // The texts are built before peakBytes starts counting, so their 500,000 strings do not inflate
  // peak_bytes.
  itemTexts();
  state.counters["peak_bytes"] = peakBytes([](auto&& measure) {
    BindingProperty root;
    buildOurs(root);
    measure();
  });
  // The counters start after the peak measurement, so that extra build falls outside the
  // per-iteration figures.
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    BindingProperty root;
    buildOurs(root);
    benchmark::DoNotOptimize(root);
  }
}

void treeBuildRapid(benchmark::State& state) {
  itemTexts();
  state.counters["peak_bytes"] = peakBytes([](auto&& measure) {
    rapidjson::Document doc;
    buildRapid(doc);
    measure();
  });
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    rapidjson::Document doc;
    buildRapid(doc);
    benchmark::DoNotOptimize(doc);
  }
}

void treeBuildNlohmann(benchmark::State& state) {
  itemTexts();
  state.counters["peak_bytes"] = peakBytes([](auto&& measure) {
    Json root;
    buildNlohmann(root);
    measure();
  });
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    Json root;
    buildNlohmann(root);
    benchmark::DoNotOptimize(root);
  }
}

// ---- numbers ----

void numbersOurs(benchmark::State& state) {
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    BindingProperty root;
    root.makeCollection();
    // std::int64_t{i} widens before the multiply. The largest product, 999999 × 7919, is about
    // 7.9e9, which is past int's range.
    for (int i = 0; i < kNumbers; ++i) root.append().setInt64(std::int64_t{i} * 7919);
    benchmark::DoNotOptimize(root);
  }
}

void numbersRapid(benchmark::State& state) {
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    rapidjson::Document doc;
    auto& alloc = doc.GetAllocator();
    doc.SetArray();
    for (int i = 0; i < kNumbers; ++i) doc.PushBack(rapidjson::Value(std::int64_t{i} * 7919), alloc);
    benchmark::DoNotOptimize(doc);
  }
}

void numbersNlohmann(benchmark::State& state) {
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    Json root = Json::array();
    for (int i = 0; i < kNumbers; ++i) root.push_back(std::int64_t{i} * 7919);
    benchmark::DoNotOptimize(root);
  }
}

// ---- copy: a deep copy of the tree; destroying the copy is not timed ----

void copyOurs(benchmark::State& state) {
  BindingProperty source;
  buildOurs(source);
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    // The copy is made on the heap so that its destruction can be moved outside the timed region.
    auto* copy = new BindingProperty(source);
    benchmark::DoNotOptimize(copy);
    // Pausing stops only the clock. The OpCounters totals read at scope exit still include
    // whatever the delete does, such as page faults.
    state.PauseTiming();
    delete copy;
    state.ResumeTiming();
  }
}

void copyRapid(benchmark::State& state) {
  rapidjson::Document source;
  buildRapid(source);
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    auto* copy = new rapidjson::Document();
    // CopyFrom makes a deep copy into the new document's own allocator, so the copy does not
    // depend on the source.
    copy->CopyFrom(source, copy->GetAllocator());
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    delete copy;
    state.ResumeTiming();
  }
}

void copyNlohmann(benchmark::State& state) {
  Json source;
  buildNlohmann(source);
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    auto* copy = new Json(source);
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    delete copy;
    state.ResumeTiming();
  }
}

// ---- move: the tree passes between two roots and back ----

void moveOurs(benchmark::State& state) {
  BindingProperty a, b;
  buildOurs(a);
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    // Two moves per iteration hand the tree back, so a holds it at the start of every iteration
    // and no tree is built or freed in the loop.
    b = std::move(a);
    a = std::move(b);
    benchmark::DoNotOptimize(a);
  }
}

void moveRapid(benchmark::State& state) {
  rapidjson::Document a, b;
  buildRapid(a);
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    b = std::move(a);
    a = std::move(b);
    benchmark::DoNotOptimize(a);
  }
}

void moveNlohmann(benchmark::State& state) {
  Json a, b;
  buildNlohmann(a);
  qor::bench::OpCounters counters(state);
  for (auto _ : state) {
    b = std::move(a);
    a = std::move(b);
    benchmark::DoNotOptimize(a);
  }
}

}  // namespace

BENCHMARK(treeBuildOurs)->Name("tree_build/ours/100k")->Unit(benchmark::kMillisecond);
BENCHMARK(treeBuildRapid)->Name("tree_build/rapidjson/100k")->Unit(benchmark::kMillisecond);
BENCHMARK(treeBuildNlohmann)->Name("tree_build/nlohmann/100k")->Unit(benchmark::kMillisecond);
BENCHMARK(numbersOurs)->Name("numbers/ours/1m")->Unit(benchmark::kMillisecond);
BENCHMARK(numbersRapid)->Name("numbers/rapidjson/1m")->Unit(benchmark::kMillisecond);
BENCHMARK(numbersNlohmann)->Name("numbers/nlohmann/1m")->Unit(benchmark::kMillisecond);
BENCHMARK(copyOurs)->Name("copy/ours/100k")->Unit(benchmark::kMillisecond);
BENCHMARK(copyRapid)->Name("copy/rapidjson/100k")->Unit(benchmark::kMillisecond);
BENCHMARK(copyNlohmann)->Name("copy/nlohmann/100k")->Unit(benchmark::kMillisecond);
// These keep the default nanosecond unit. BenchMain's toNs treats nanoseconds and any other
// unlisted unit as a factor of 1.
BENCHMARK(moveOurs)->Name("move/ours/100k");
BENCHMARK(moveRapid)->Name("move/rapidjson/100k");
BENCHMARK(moveNlohmann)->Name("move/nlohmann/100k");
