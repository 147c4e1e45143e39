// The benchmark program's main: Google Benchmark's usual run and console
// output, then a summary table. Benchmarks are named kind/implementation/case
// ("json/rapidjson_document/inventory_1000"); the table puts every
// implementation of one kind and case under each other, with its CPU time
// per operation as a multiple of ours (measured in the same run) and the
// counters of BenchCounters per operation, which do not depend on the
// machine's speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Sample {
  std::vector<double> cpuNs;
  // Each later repetition overwrites these values, so only the last repetition's counters stay.
  std::map<std::string, double> counters;  // of the last repetition
};

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The console output comes first, unchanged. The table is printed only in Finalize, once every
    // run has been seen.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows such as mean, median and stddev, and runs that errored, are left out. Only
      // per-repetition iteration runs feed the medians.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      // order_ remembers the first time each name appears, because samples_ is a map sorted by
      // name.
      if (!samples_.count(name)) order_.push_back(name);
      Sample& s = samples_[name];
      // GetAdjustedCPUTime is per iteration in the run's own unit. toNs brings every run to
      // nanoseconds, so rows with millisecond and microsecond units compare directly.
      s.cpuNs.push_back(run.GetAdjustedCPUTime() * toNs(run.time_unit));
      for (const auto& [key, counter] : run.counters) s.counters[key] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // Groups in the order their first benchmark ran.
    std::vector<std::string> groups;
    std::map<std::string, std::vector<std::string>> members;
    for (const std::string& name : order_) {
      const std::string group = groupOf(name);
      if (!members.count(group)) groups.push_back(group);
      members[group].push_back(name);
    }
    std::printf("\nPer operation: CPU time (median of repetitions) and its multiple of ours in this run;\n"
                "minor faults, arena blocks mapped and released, arena pages handed out, heap allocations.\n\n");
    std::printf("%-46s %12s %8s %10s %8s %8s %9s %10s\n", "benchmark", "cpu", "x ours", "faults", "mapped",
                "released", "pages", "allocs");
    for (const std::string& group : groups) {
      double ours = 0;
      for (const std::string& name : members[group])
        if (implOf(name) == "ours") ours = median(samples_[name].cpuNs);
      for (const std::string& name : members[group]) {
        const Sample& s = samples_[name];
        const double ns = median(s.cpuNs);
        char ratio[16] = "-";
        if (ours > 0) std::snprintf(ratio, sizeof ratio, "%.2f", ns / ours);
        std::printf("%-46s %12s %8s %10s %8s %8s %9s %10s\n", name.c_str(), formatTime(ns).c_str(), ratio,
                    counter(s, "faults").c_str(), counter(s, "blocks_mapped").c_str(),
                    counter(s, "blocks_released").c_str(), counter(s, "arena_pages").c_str(),
                    counter(s, "allocs").c_str());
      }
    }
    std::fflush(stdout);
  }

 private:
  static double toNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      // Nanoseconds, and any unit not listed, use a factor of 1.
      default: return 1;
    }
  }
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With an even count this takes the upper of the two middle values. For example, {1, 2, 3, 4}
    // gives 3.
    return v[v.size() / 2];
  }
  static std::string formatTime(double ns) {
    char buf[32];
    // For example, 1500 ns prints "1.50 us" and 2.5e6 ns prints "2.50 ms".
    if (ns >= 1e6)
      std::snprintf(buf, sizeof buf, "%.2f ms", ns / 1e6);
    else if (ns >= 1e3)
      std::snprintf(buf, sizeof buf, "%.2f us", ns / 1e3);
    else
      std::snprintf(buf, sizeof buf, "%.1f ns", ns);
    return buf;
  }
  static std::string counter(const Sample& s, const char* key) {
    auto it = s.counters.find(key);
    if (it == s.counters.end()) return "-";
    char buf[32];
    const double v = it->second;
    // Small nonzero values keep three decimals, so 0.05 prints "0.050". Zero prints "0.0", and 250
    // prints "250".
    if (v != 0 && v < 0.1)
      std::snprintf(buf, sizeof buf, "%.3f", v);
    else if (v < 100)
      std::snprintf(buf, sizeof buf, "%.1f", v);
    else
      std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  // "json/ours/inventory_1000": kind "json", implementation "ours", case
  // "inventory_1000"; the group is kind and case.
  static std::vector<std::string> parts(const std::string& name) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs to i == size so that the last segment is emitted. "a//b" gives three parts,
    // the middle one empty.
    for (std::size_t i = 0; i <= name.size(); ++i)
      if (i == name.size() || name[i] == '/') {
        out.push_back(name.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }
  static std::string implOf(const std::string& name) {
    const auto p = parts(name);
    return p.size() >= 3 ? p[1] : "";
  }
  static std::string groupOf(const std::string& name) {
    const auto p = parts(name);
    // Names with fewer than three parts each form a group of their own, and implOf gives "" for
    // them.
    if (p.size() < 3) return name;
    std::string group = p[0];
    // The implementation segment is dropped. For example, "dispatch/floor/full_call" and
    // "dispatch/ours/full_call" both fall in "dispatch/full_call".
    for (std::size_t i = 2; i < p.size(); ++i) group += "/" + p[i];
    return group;
  }

  std::vector<std::string> order_;
  std::map<std::string, Sample> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Any argument Initialize did not consume ends the program with status 1 before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
