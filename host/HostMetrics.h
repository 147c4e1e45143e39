// The host's figures in the Prometheus text format: function calls by
// status and their latencies, events published, stream clients, the
// plug-ins' memory counters, the run's identity and uptime.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace qor::host {

class HostCore;

class HostMetrics {
 public:
  // Upper bounds of the latency histogram's buckets, in seconds.
  static constexpr std::array<double, 12> kLatencyBounds = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5};

  // One answered call of a plug-in function.
  void recordCall(const std::string& plugin, const std::string& function, int status,
                  double seconds);
  // One event published on the bus, by its publisher ("host" or a plug-in).
  void recordEvent(const std::string& source);
  // A stream client came or went ("events", "log" or "combined").
  void streamOpened(const std::string& stream);
  void streamClosed(const std::string& stream);

  // The whole exposition, read from these counters and from `core` (its
  // plug-ins' memory statistics, bus subscriptions, run identity, start).
  std::string render(HostCore& core) const;

 private:
  struct Latency {
    std::array<std::uint64_t, kLatencyBounds.size()> buckets{};  // not cumulative
    std::uint64_t count = 0;
    double sum = 0;
  };
  using FunctionKey = std::pair<std::string, std::string>;  // plug-in, function
  mutable std::mutex mutex_;
  std::map<std::pair<FunctionKey, int>, std::uint64_t> calls_;
  std::map<FunctionKey, Latency> latency_;
  std::map<std::string, std::uint64_t> events_;
  std::map<std::string, std::int64_t> streams_;
};

// Escapes a label value for the text format: backslash, double quote and
// line feed.
std::string escapeLabelValue(const std::string& value);

}  // namespace qor::host
