// The development core: loads plug-in libraries as the platform's core
// does, hands each the ten core entries, and routes requests and events
// between plug-ins, the resource store and outside HTTP services.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "PluginAbi.h"
#include "host/EventBus.h"
#include "host/HostLog.h"
#include "host/ResourceStore.h"

namespace qor::host {

struct HostOptions {
  std::uint32_t major = CORE_API_VERSION_MAJOR;
  std::uint32_t minor = CORE_API_VERSION_MINOR;
  std::uint32_t patch = CORE_API_VERSION_PATCH;
  unsigned eventThreads = 4;
  // Watch the loaded libraries' files and reload a plug-in when its file
  // changes (see HostCore::startWatching). Each library is then loaded from
  // a private copy, so that a build writing the file cannot disturb the
  // mapped one and a reload really maps the new code.
  bool watch = false;
  std::chrono::milliseconds watchInterval{500};
};

class HostCore;

// One loaded plug-in. Its address is the handle given to the plug-in in
// PluginCoreContext; the table and context stay put while anything holds
// it (a PluginLease, an event delivery) and the library stays mapped until
// the host ends.
struct LoadedPlugin {
  // The plug-in's copy of the core table, with the way back to its owner:
  // every entry receives the table pointer first and finds the plug-in here.
  struct CoreTable {
    PluginCoreApi api;
    LoadedPlugin* owner;
  };

  HostCore* core = nullptr;
  CoreTable table{};
  PluginCoreContext context{};
  std::string path;        // the library file as named to the host
  std::string loadedFile;  // the file mapped: `path`, or its private copy when watching
  int order = 0;           // routing precedence: the order the libraries were named in
  void* library = nullptr;
  const PluginCallbacks* callbacks = nullptr;
  void* object = nullptr;
  std::string shortName;
  const PluginApiTable* apiTable = nullptr;
  std::uint32_t version[3] = {0, 0, 0};
  bool started = false;
  // Leases held on it (calls in flight, readers of its tables); it is
  // stopped only once this is back to zero and it left the host's list.
  std::atomic<int> leases{0};
};

// A counted use of a loaded plug-in: while one exists the plug-in is not
// stopped, so its tables and functions may be used.
class PluginLease {
 public:
  PluginLease() = default;
  explicit PluginLease(std::shared_ptr<LoadedPlugin> plugin);
  ~PluginLease();
  PluginLease(PluginLease&& other) noexcept = default;
  PluginLease& operator=(PluginLease&& other) noexcept;
  PluginLease(const PluginLease&) = delete;
  PluginLease& operator=(const PluginLease&) = delete;

  LoadedPlugin* get() const { return plugin_.get(); }
  LoadedPlugin* operator->() const { return plugin_.get(); }
  LoadedPlugin& operator*() const { return *plugin_; }
  explicit operator bool() const { return plugin_ != nullptr; }

 private:
  void release();
  std::shared_ptr<LoadedPlugin> plugin_;
};

// Exit codes of the host program, also reported by HostCore::load.
enum HostExitCode : int {
  kExitOk = 0,
  kExitUsage = 2,
  kExitLibraryMissing = 3,
  kExitExportMissing = 4,
  kExitHandshakeFailed = 5,
  kExitStartFailed = 6,
  kExitServerFailed = 7,
  kExitScenarioFailed = 8,
};

struct LoadResult {
  LoadedPlugin* plugin = nullptr;  // null on failure
  int exitCode = kExitOk;
  std::string error;
};

class HostCore {
 public:
  explicit HostCore(HostOptions options, HostLog& log);
  ~HostCore();
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // dlopen, dlsym of the entry point named after the library ("load_" and
  // its base name: load_qor_inventory for libqor_inventory.so) and the handshake with the
  // configured core version. A missing library, a missing export and a
  // handshake that leaves out the callbacks or the name give their own exit
  // code and a message naming the path.
  LoadResult load(const std::string& path);
  // Calls Start with the plug-in's context; false when it reports failure.
  bool start(LoadedPlugin& plugin);
  // Ends watching, then stops every started plug-in (last loaded first):
  // calls in flight on it are awaited, its event deliveries are ended and
  // awaited, then Stop is called. Libraries are not unloaded.
  void stopAll();

  // The plug-ins served now, each leased: none of them is stopped until the
  // returned leases are gone. Do not call stopAll or reload while holding one.
  std::vector<PluginLease> plugins() const;

  // With HostOptions::watch: polls the files of the plug-ins loaded so far
  // every watchInterval and reloads one whose file changed (size or
  // modification time) and then stayed unchanged for one more poll.
  void startWatching();
  // Reloads the plug-in loaded from `path` (HostCore::load's argument):
  // takes it out of the list, waits for its calls in flight, stops it, loads
  // the file again, starts it and only then serves it. On failure nothing is
  // served for `path` and the log says why. True when the new one serves.
  bool reload(const std::string& path);

  // Answers `request` into `response` (which this zeroes first): a function
  // of a loaded plug-in whose route fits the method and the URI's path, else
  // a GET from the resource store, else the error "Not found" with 404.
  // The caller calls response.release when done.
  void sendRequest(CoreResponse& response, const CoreRequest& request);

  // How a method and path would be routed, for the HTTP front: the plug-in
  // and function that answer them (empty when none does), and the methods of
  // the functions whose route fits the path (for an Allow header).
  struct RouteLookup {
    std::string plugin;
    std::string function;
    std::vector<std::string> allowed;
  };
  RouteLookup lookUpRoute(std::uint32_t method, std::string_view methodName, std::string_view path);

  // This run's identity: random, new at every start, so that a client can
  // tell a restarted host (whose store and log began anew) from the one it
  // read before.
  // A reload gives the run a new identity too, so that a page reads the
  // plug-ins' functions again.
  std::string runId() const;
  std::chrono::system_clock::time_point startedAt() const { return startedAt_; }

  // Sets or deletes a resource and publishes the change as a core does: a
  // PluginResourceEvent {uri, eventType, data} under the URI's core event
  // name and again under "OnJsonApiEvent".
  ResourceEventType setResource(const std::string& uri, nlohmann::json data);
  bool deleteResource(const std::string& uri);
  void publishResourceEvent(const std::string& uri, ResourceEventType type,
                            const nlohmann::json& data);

  ResourceStore& store() { return store_; }
  EventBus& bus() { return bus_; }
  HostLog& log() { return log_; }
  const HostOptions& options() const { return options_; }

  // Open wait sections (EnterWait without LeaveWait) over all threads.
  int openWaits() const { return openWaits_.load(); }
  std::uint64_t yields() const { return yields_.load(); }

  // The core entries, reached through each plug-in's table.
  static const PluginCoreApi& coreApiTemplate();

 private:
  friend struct CoreEntries;

  // Loads `path` (or its private copy) and completes the handshake, without
  // adding it to the list.
  LoadResult open(const std::string& path, std::shared_ptr<LoadedPlugin>& opened);
  // Waits until nothing holds `plugin`, ends its event deliveries and calls
  // Stop when it was started. It must already be out of the list.
  void retire(LoadedPlugin& plugin);
  void insertServed(std::shared_ptr<LoadedPlugin> plugin);
  void watchLoop();
  std::string copyForLoading(const std::string& path, std::string& error);

  HostOptions options_;
  HostLog& log_;
  mutable std::mutex runIdMutex_;
  std::string runId_;
  const std::chrono::system_clock::time_point startedAt_ = std::chrono::system_clock::now();
  ResourceStore store_;
  EventBus bus_;
  mutable std::shared_mutex pluginsMutex_;
  std::vector<std::shared_ptr<LoadedPlugin>> plugins_;
  int nextOrder_ = 0;
  // The watched files: what was last loaded from each, and a change seen
  // once (loaded when the next poll sees it unchanged).
  struct WatchedFile {
    std::string path;
    int order = 0;
    std::string loaded;   // size and modification time last loaded (or tried)
    std::string pending;  // a different one seen at the last poll
  };
  std::vector<WatchedFile> watched_;
  std::string copyRoot_;  // the private copies' folder when watching
  std::uint64_t generation_ = 0;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watchStopping_ = false;
  std::thread watcher_;
  std::atomic<int> openWaits_{0};
  std::atomic<std::uint64_t> yields_{0};
};

// Frees what the host put into a CoreResponse it answered itself (body
// tree, error and status texts, header block) and zeroes the record.
void QOR_CDECL releaseHostResponse(CoreResponse* response);

// Fills `response` with an error text and status; release set.
void setErrorResponse(CoreResponse& response, std::uint32_t status, const std::string& text);

}  // namespace qor::host
