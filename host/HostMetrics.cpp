/*
 * Keeps the host's counters under one mutex and renders them, together with figures read live from
 * HostCore, as Prometheus text. recordCall, recordEvent and the stream calls only update maps
 * keyed by plug-in and function, status, publisher or stream name. render walks those maps in key
 * order while holding the mutex, then releases it before asking the core for bus counts, each
 * plug-in's memory statistics and the run's identity and start. Each family is written with its
 * HELP and TYPE lines even when it has no samples, and every label value passes through
 * escapeLabelValue so a quote or line feed cannot break a sample line.
 */
#include "host/HostMetrics.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "host/HostCore.h"

namespace qor::host {
namespace {

// %.17g keeps enough digits for a double to round-trip, so latency sums and times lose nothing;
// bound uses %g so bucket labels read 0.0005 or 2.5.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string bound(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// Builds `{name="value",...}` with commas only between pairs, e.g. {{"stream","log"}} gives
// {stream="log"}.
std::string labels(std::initializer_list<std::pair<std::string_view, std::string>> pairs) {
  std::string text = "{";
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) text += ",";
    first = false;
    text.append(name).append("=\"").append(escapeLabelValue(value)).append("\"");
  }
  return text + "}";
}

}  // namespace

// Example: the value a"b becomes a\"b, and a line feed becomes the two characters \n.
std::string escapeLabelValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void HostMetrics::recordCall(const std::string& plugin, const std::string& function, int status,
                             double seconds) {
  std::lock_guard lock(mutex_);
  const FunctionKey key{plugin, function};
  ++calls_[{key, status}];
  Latency& latency = latency_[key];
  std::size_t bucket = 0;
  while (bucket < kLatencyBounds.size() && seconds > kLatencyBounds[bucket]) ++bucket;
  if (bucket < kLatencyBounds.size()) ++latency.buckets[bucket];
  ++latency.count;
  latency.sum += seconds;
}

void HostMetrics::recordEvent(const std::string& source) {
  std::lock_guard lock(mutex_);
  ++events_[source];
}

void HostMetrics::streamOpened(const std::string& stream) {
  std::lock_guard lock(mutex_);
  ++streams_[stream];
}

void HostMetrics::streamClosed(const std::string& stream) {
  std::lock_guard lock(mutex_);
  // The gauge is signed, and each close is expected to follow an open of the same stream name.
  --streams_[stream];
}

std::string HostMetrics::render(HostCore& core) const {
  std::string out;
  {
    std::lock_guard lock(mutex_);
    family(out, "qor_host_function_calls_total", "counter",
           "Calls of plug-in functions through the HTTP front, by answer status.");
    // key.first is the (plug-in, function) pair and key.second the answer status, so each status
    // gets its own sample.
    for (const auto& [key, count] : calls_) {
      out += "qor_host_function_calls_total" +
             labels({{"plugin", key.first.first}, {"function", key.first.second},
                     {"status", std::to_string(key.second)}}) +
             " " + std::to_string(count) + "\n";
    }
    family(out, "qor_host_function_duration_seconds", "histogram",
           "Time from reading a function call to having its answer, in seconds.");
    for (const auto& [key, latency] : latency_) {
      std::uint64_t cumulative = 0;
      for (std::size_t i = 0; i < kLatencyBounds.size(); ++i) {
        // Buckets are stored per range and summed here because the format wants cumulative counts,
        // e.g. stored 2, 1, 0 give le=0.0005 2, le=0.001 3, le=0.0025 3.
        cumulative += latency.buckets[i];
        out += "qor_host_function_duration_seconds_bucket" +
               labels({{"plugin", key.first}, {"function", key.second}, {"le", bound(kLatencyBounds[i])}}) +
               " " + std::to_string(cumulative) + "\n";
      }
      // The +Inf bucket uses the total count, which includes calls slower than the last bound.
      out += "qor_host_function_duration_seconds_bucket" +
             labels({{"plugin", key.first}, {"function", key.second}, {"le", "+Inf"}}) + " " +
             std::to_string(latency.count) + "\n";
      const std::string fn = labels({{"plugin", key.first}, {"function", key.second}});
      out += "qor_host_function_duration_seconds_sum" + fn + " " + number(latency.sum) + "\n";
      out += "qor_host_function_duration_seconds_count" + fn + " " + std::to_string(latency.count) + "\n";
    }
    family(out, "qor_host_events_published_total", "counter",
           "Events published on the host's bus, by publisher.");
    for (const auto& [source, count] : events_)
      out += "qor_host_events_published_total" + labels({{"source", source}}) + " " +
             std::to_string(count) + "\n";
    family(out, "qor_host_stream_clients", "gauge",
           "Clients connected to the host's event and log streams.");
    for (const auto& [stream, count] : streams_)
      out += "qor_host_stream_clients" + labels({{"stream", stream}}) + " " + std::to_string(count) + "\n";
  }

  // The mutex is released before this point; these figures come from the core's bus rather than
  // from this object's maps.
  family(out, "qor_host_event_subscriptions", "gauge", "Plug-in event subscriptions on the bus.");
  out += "qor_host_event_subscriptions " + std::to_string(core.bus().subscriptionCount()) + "\n";
  family(out, "qor_host_event_deliveries_total", "counter", "Events delivered to plug-in subscribers.");
  out += "qor_host_event_deliveries_total " + std::to_string(core.bus().deliveredCount()) + "\n";

  // GetMemoryStats: six 64-bit counters as twelve words, low word first.
  struct MemoryFigure {
    const char* name;
    const char* type;
    const char* help;
    int counter;
  };
  static constexpr MemoryFigure kMemory[] = {
      {"qor_plugin_memory_peak_bytes", "gauge", "The plug-in's peak of bytes in use.", 0},
      {"qor_plugin_memory_peak_allocations", "gauge", "Live allocations at the plug-in's peak.", 1},
      {"qor_plugin_memory_allocated_bytes_total", "counter", "Bytes the plug-in allocated.", 2},
      {"qor_plugin_memory_allocations_total", "counter", "Allocations the plug-in made.", 3},
      {"qor_plugin_memory_freed_bytes_total", "counter", "Bytes the plug-in freed.", 4},
      {"qor_plugin_memory_frees_total", "counter", "Frees the plug-in made.", 5},
  };
  std::vector<std::pair<std::string, std::array<std::uint64_t, 6>>> memory;
  for (const auto& plugin : core.plugins()) {
    // Plug-ins without callbacks or without GetMemoryStats are skipped and appear in none of the
    // memory families.
    if (plugin->callbacks == nullptr || plugin->callbacks->GetMemoryStats == nullptr) continue;
    std::uint32_t words[14] = {};
    plugin->callbacks->GetMemoryStats(nullptr, words);
    std::array<std::uint64_t, 6> counters{};
    for (int i = 0; i < 6; ++i)
      counters[i] = static_cast<std::uint64_t>(words[2 * i]) | static_cast<std::uint64_t>(words[2 * i + 1]) << 32;
    memory.emplace_back(plugin->shortName, counters);
  }
  // Each figure becomes one family listing every plug-in, with figure.counter choosing the index
  // in the reassembled array.
  for (const MemoryFigure& figure : kMemory) {
    family(out, figure.name, figure.type, figure.help);
    for (const auto& [name, counters] : memory)
      out += figure.name + labels({{"plugin", name}}) + " " + std::to_string(counters[figure.counter]) + "\n";
  }
  family(out, "qor_plugin_memory_in_use_bytes", "gauge", "Bytes the plug-in holds now (allocated less freed).");
  for (const auto& [name, counters] : memory) {
    // Allocated bytes (index 2) less freed bytes (index 4), held at 0 so the unsigned subtraction
    // cannot wrap when frees exceed allocations.
    const std::uint64_t inUse = counters[2] >= counters[4] ? counters[2] - counters[4] : 0;
    out += "qor_plugin_memory_in_use_bytes" + labels({{"plugin", name}}) + " " + std::to_string(inUse) + "\n";
  }

  // now is subtracted from startedAt, so both are system_clock points and the epoch count of
  // startedAt is in Unix seconds.
  const auto now = std::chrono::system_clock::now();
  const double started =
      std::chrono::duration<double>(core.startedAt().time_since_epoch()).count();
  family(out, "qor_host_info", "gauge", "Always 1; its labels name this run of the host.");
  out += "qor_host_info" + labels({{"run", core.runId()}}) + " 1\n";
  family(out, "qor_host_start_time_seconds", "gauge", "When this run of the host started, in Unix seconds.");
  out += "qor_host_start_time_seconds " + number(started) + "\n";
  family(out, "qor_host_uptime_seconds", "gauge", "Seconds since this run of the host started.");
  out += "qor_host_uptime_seconds " +
         number(std::chrono::duration<double>(now - core.startedAt()).count()) + "\n";
  return out;
}

}  // namespace qor::host
