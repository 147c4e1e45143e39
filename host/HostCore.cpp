// The development core: plug-in loading, the ten core entries, request
// routing and resource events.
#include "host/HostCore.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>
#include <type_traits>

#include "host/ApiDescription.h"
#include "protocol/CoreEventName.h"
#include "host/CoreValueJson.h"
#include "host/ExternalHttpClient.h"
#include "protocol/ExportName.h"

namespace qor::host {

// These checks keep ownerOf valid: a plug-in only ever gets &table.api, and because api is the
// first member of a standard-layout CoreTable, that address is also the table's address, so the
// owner field beside it can be read back.
static_assert(std::is_standard_layout_v<LoadedPlugin::CoreTable>);
static_assert(offsetof(LoadedPlugin::CoreTable, api) == 0,
              "the core entries find their plug-in from the table pointer");

namespace {

// Turns the table pointer an entry receives back into its LoadedPlugin. Null gives null, and every
// entry treats that as a call to ignore. A non-null pointer must be a table set up by open.
LoadedPlugin* ownerOf(const PluginCoreApi* api) {
  if (api == nullptr) return nullptr;
  return reinterpret_cast<const LoadedPlugin::CoreTable*>(api)->owner;
}

// 16 hex digits from the system's random source.
std::string newRunId() {
  std::random_device source;
  std::string id;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Two 32-bit draws, each written as 8 hex digits starting from the lowest nibble, so the id is
  // always 16 characters. For example, a draw of 0x12 gives "21000000" for its half.
  for (int word = 0; word < 2; ++word) {
    std::uint32_t bits = source();
    for (int i = 0; i < 8; ++i, bits >>= 4) id.push_back(kDigits[bits & 0xF]);
  }
  return id;
}

// Wait sections opened by this thread, innermost last.
thread_local std::vector<std::string> tWaitLabels;

}  // namespace

// The ten entries. Each finds its plug-in through the table pointer, checks
// its arguments, and never lets an exception reach the plug-in.
struct CoreEntries {
  // With a null table or null response there is nowhere to answer, so nothing is written. Any
  // exception from HostCore::sendRequest becomes a 500 here, so no C++ exception crosses into
  // plug-in code.
  static void QOR_CDECL sendRequest(const PluginCoreApi* api, CoreResponse* response,
                                    const CoreRequest* request) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr || response == nullptr) return;
    try {
      if (request == nullptr) {
        // The record is zeroed before setErrorResponse because that function frees response.error
        // and checks response.release. An uninitialised record from the plug-in would make both
        // unreliable.
        std::memset(response, 0, sizeof *response);
        setErrorResponse(*response, 400, "No request");
        return;
      }
      plugin->core->sendRequest(*response, *request);
    } catch (const std::exception& error) {
      // setErrorResponse keeps a release that is already set and replaces only the error text and
      // status. Whatever body the failed call had already put in stays for that release to free.
      setErrorResponse(*response, 500, std::string("Host failure: ") + error.what());
    } catch (...) {
      setErrorResponse(*response, 500, "Host failure");
    }
  }

  static void QOR_CDECL sendExternalRequest(const PluginCoreApi* api, ExternalResponse* response,
                                            const ExternalRequest* request) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr || response == nullptr) return;
    // The record is zeroed before any early return, so the caller always gets a well-formed
    // result. A null request gives CORE_OUTCOME_FAILED with no release to call.
    std::memset(response, 0, sizeof *response);
    if (request == nullptr) {
      response->outcome = CORE_OUTCOME_FAILED;
      return;
    }
    try {
      performExternalRequest(*request, *response);
    } catch (...) {
      // A partly built answer is freed through its own release before the record is zeroed. The
      // caller then sees a plain failure with nothing left to free.
      if (response->release != nullptr) response->release(response);
      std::memset(response, 0, sizeof *response);
      response->outcome = CORE_OUTCOME_FAILED;
    }
  }

  static void QOR_CDECL sendEvent(const PluginCoreApi* api, const CoreEvent* event) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr || event == nullptr || event->name == nullptr) return;
    try {
      // The payload is converted to JSON and sent with the plug-in's short name as the sender. If
      // the conversion or the publish throws, the event is dropped and logged instead of failing
      // inside the plug-in.
      plugin->core->bus_.publish(plugin->shortName, event->name, coreValueToJson(event->payload));
    } catch (...) {
      plugin->core->log_.write(CORE_LOG_ERROR, "host", "Dropped an event that could not be copied");
    }
  }

  static void QOR_CDECL subscribe(const PluginCoreApi* api, const char* eventName, void* handle,
                                  CoreEventCallback callback, void* context, uint32_t flags) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr || eventName == nullptr || callback == nullptr) return;
    try {
      // The handle, context and flags go to the bus unchecked. Only a null name or a null callback
      // is rejected, and both are rejected silently.
      plugin->core->bus_.subscribe(eventName, handle, callback, context, flags);
    } catch (...) {
      plugin->core->log_.write(CORE_LOG_ERROR, "host", std::string("Subscription failed: ") + eventName);
    }
  }

  static void QOR_CDECL unsubscribe(const PluginCoreApi* api, const char* eventName,
                                    void* handle) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr || eventName == nullptr) return;
    try {
      // Errors are swallowed because the entry returns nothing the plug-in could check.
      plugin->core->bus_.unsubscribe(eventName, handle);
    } catch (...) {
    }
  }

  static void QOR_CDECL entry5(const PluginCoreApi*, uint32_t, uint32_t, uint32_t, double,
                               uint32_t) {}

  static void QOR_CDECL yield(const PluginCoreApi* api) {
    LoadedPlugin* plugin = ownerOf(api);
    // The count shows through yields(). The thread still yields when the table is unknown.
    if (plugin != nullptr) plugin->core->yields_.fetch_add(1);
    std::this_thread::yield();
  }

  static void QOR_CDECL enterWait(const PluginCoreApi* api, const char* label, uint32_t) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr) return;
    try {
      // The label is pushed before the counter rises. If the push throws, neither changes and the
      // section counts as never entered. A null label is stored as empty, and the third argument
      // is ignored.
      tWaitLabels.emplace_back(label == nullptr ? "" : label);
    } catch (...) {
      return;
    }
    plugin->core->openWaits_.fetch_add(1);
  }

  static void QOR_CDECL leaveWait(const PluginCoreApi* api) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr) return;
    // Labels are kept per thread, so leaving on a thread that entered nothing, including a
    // different thread from the one that entered, is logged and not counted. This stops openWaits_
    // from falling below the number of sections actually entered.
    if (tWaitLabels.empty()) {
      plugin->core->log_.write(CORE_LOG_WARN, "host",
                               plugin->shortName + " left a wait section it never entered");
      return;
    }
    tWaitLabels.pop_back();
    plugin->core->openWaits_.fetch_sub(1);
  }

  static void QOR_CDECL log(const PluginCoreApi* api, int32_t level, const char* message) {
    LoadedPlugin* plugin = ownerOf(api);
    if (plugin == nullptr) return;
    try {
      // The level is passed on unchecked, and the plug-in's short name becomes the log source.
      plugin->core->log_.write(level, plugin->shortName, message == nullptr ? "" : message);
    } catch (...) {
    }
  }
};

const PluginCoreApi& HostCore::coreApiTemplate() {
  // The order must match the fields of PluginCoreApi. open copies this constant into each
  // plug-in's table, so plug-ins differ only in the owner pointer stored next to it.
  static constexpr PluginCoreApi kApi = {
      &CoreEntries::sendRequest, &CoreEntries::sendExternalRequest, &CoreEntries::sendEvent,
      &CoreEntries::subscribe,   &CoreEntries::unsubscribe,         &CoreEntries::entry5,
      &CoreEntries::yield,       &CoreEntries::enterWait,           &CoreEntries::leaveWait,
      &CoreEntries::log};
  return kApi;
}

void QOR_CDECL releaseHostResponse(CoreResponse* response) {
  if (response == nullptr) return;
  // Frees every field the host may have filled. Zeroing also clears release, so afterwards the
  // record reads as empty with nothing left to release.
  releaseCoreValue(response->body);
  std::free(response->error);
  std::free(response->statusText);
  std::free(response->headers);
  std::memset(response, 0, sizeof *response);
}

void setErrorResponse(CoreResponse& response, std::uint32_t status, const std::string& text) {
  // A release already set, such as a plug-in's own, is kept. Otherwise releaseHostResponse is
  // installed so the new text gets freed. hasError reflects whether the copy succeeded, so a
  // failed copy leaves the status with no error text.
  if (response.release == nullptr) response.release = &releaseHostResponse;
  std::free(response.error);
  response.error = copyCoreText(text);
  response.hasError = response.error != nullptr ? 1 : 0;
  response.status = status;
}

PluginLease::PluginLease(std::shared_ptr<LoadedPlugin> plugin) : plugin_(std::move(plugin)) {
  // Only a non-null plug-in is counted. This count is what retire waits on before calling Stop.
  if (plugin_) plugin_->leases.fetch_add(1);
}

PluginLease::~PluginLease() { release(); }

// Any lease this one held is given up before taking over the other's. The moved-from shared_ptr is
// left null, so its later release does nothing and the count goes down only once.
PluginLease& PluginLease::operator=(PluginLease&& other) noexcept {
  if (this != &other) {
    release();
    plugin_ = std::move(other.plugin_);
  }
  return *this;
}

void PluginLease::release() {
  if (!plugin_) return;
  // Only the lease that takes the count from 1 to 0 wakes waiters. retire re-reads the count after
  // each wake and goes on only at zero.
  if (plugin_->leases.fetch_sub(1) == 1) plugin_->leases.notify_all();
  plugin_.reset();
}

namespace {

// A file's size and modification time, or empty when it cannot be read.
std::string fileSignature(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return std::to_string(info.st_size) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

std::string baseName(const std::string& path) {
  // Returns the text after the last '/', or the whole path when there is none: "/a/libx.so" gives
  // "libx.so".
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

HostCore::HostCore(HostOptions options, HostLog& log)
    : options_(options), log_(log), runId_(newRunId()), bus_(options.eventThreads) {}

HostCore::~HostCore() {
  // stopAll runs first so the watcher is joined and plug-ins are stopped while the members still
  // exist. rmdir removes only an empty folder, and open deletes each copy's subfolder right after
  // dlopen.
  stopAll();
  if (!copyRoot_.empty()) ::rmdir(copyRoot_.c_str());
}

std::string HostCore::runId() const {
  // reload replaces runId_ from the watcher thread, so reads take the same mutex and return a
  // copy.
  std::lock_guard lock(runIdMutex_);
  return runId_;
}

std::vector<PluginLease> HostCore::plugins() const {
  std::shared_lock lock(pluginsMutex_);
  std::vector<PluginLease> leased;
  leased.reserve(plugins_.size());
  // Leases are taken under the shared lock. stopAll and reload take plug-ins out under the unique
  // lock before retire waits, so nothing returned here is already stopped.
  for (const auto& plugin : plugins_) leased.emplace_back(plugin);
  return leased;
}

// A copy of `path` under a fresh folder of this host's private one, with the
// same file name (the entry point is named after it): dlopen of a name it
// has loaded before returns the old library, and a build overwriting the
// original in place would change the code under the running plug-in.
std::string HostCore::copyForLoading(const std::string& path, std::string& error) {
  // The root is created on the first watched load and reused after that. mkdtemp fills in the
  // XXXXXX inside the buffer, which is why pattern.data() is passed and the pattern is then kept.
  // An unset or empty TMPDIR falls back to /tmp.
  if (copyRoot_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qor-host-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = std::string("cannot make a folder for library copies: ") + std::strerror(errno);
      return {};
    }
    copyRoot_ = pattern;
  }
  // Each load gets a new numbered subfolder (1, 2, ...), so the copy's full path differs every
  // time while its file name stays the original's.
  const std::string folder = copyRoot_ + "/" + std::to_string(++generation_);
  const std::string copy = folder + "/" + baseName(path);
  std::error_code failure;
  std::filesystem::create_directory(folder, failure);
  if (!failure) std::filesystem::copy_file(path, copy, failure);
  // One error_code covers both steps: if create_directory failed, copy_file is skipped. remove_all
  // clears a folder that may hold a partial copy.
  if (failure) {
    error = "cannot copy " + path + ": " + failure.message();
    std::filesystem::remove_all(folder, failure);
    return {};
  }
  return copy;
}

LoadResult HostCore::load(const std::string& path) {
  std::shared_ptr<LoadedPlugin> plugin;
  LoadResult result = open(path, plugin);
  // Only a library that completed the handshake gets an order and a watch entry. The plug-in is
  // served here but not started; start is a separate call.
  if (!plugin) return result;
  {
    std::unique_lock lock(pluginsMutex_);
    plugin->order = nextOrder_++;
  }
  if (options_.watch) {
    std::lock_guard lock(watchMutex_);
    // The watch entry records the path as given, not the copy, with its signature at load time.
    // The first poll therefore sees no change.
    watched_.push_back({path, plugin->order, fileSignature(path), {}});
  }
  insertServed(std::move(plugin));
  return result;
}

LoadResult HostCore::open(const std::string& path, std::shared_ptr<LoadedPlugin>& opened) {
  LoadResult result;
  std::string file = path;
  if (options_.watch) {
    std::string error;
    file = copyForLoading(path, error);
    if (file.empty()) {
      result.exitCode = kExitLibraryMissing;
      result.error = "Cannot load plug-in library " + path + ": " + error;
      return result;
    }
  }
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (file != path) {
    // The mapping stays; the copy's name is not needed any more.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(file).parent_path(), ignored);
  }
  if (library == nullptr) {
    const char* why = dlerror();
    result.exitCode = kExitLibraryMissing;
    result.error = "Cannot load plug-in library " + path + ": " + (why ? why : "unknown error");
    return result;
  }
  using LoadFn = void(QOR_CDECL*)(PluginHandshake*);
  // The entry point is named after the library (libqor_inventory.so enters
  // through load_qor_inventory), with or without its "lib".
  const std::string exportName = exportNameForLibrary(path);
  void* symbol = nullptr;
  // dlerror() is cleared before each lookup. The name without the "lib" prefix is tried first, and
  // the first symbol found wins, while the error message names only that first form.
  for (const std::string& name : {exportName, exportNameKeepingPrefix(path)}) {
    dlerror();
    symbol = dlsym(library, name.c_str());
    if (symbol != nullptr) break;
  }
  if (symbol == nullptr) {
    dlclose(library);
    result.exitCode = kExitExportMissing;
    result.error = "Plug-in library " + path + " does not export " + exportName;
    return result;
  }
  LoadFn entry;
  static_assert(sizeof entry == sizeof symbol);
  // The symbol is copied byte for byte into a function pointer instead of cast from void*. The
  // static_assert above ensures the two sizes match.
  std::memcpy(&entry, &symbol, sizeof entry);

  auto plugin = std::make_shared<LoadedPlugin>();
  // The handshake is zero-initialised, so fields the entry point leaves unset read as null and the
  // check below catches them. The same major/minor/patch fields carry the host's version in and
  // the plug-in's version back out.
  PluginHandshake handshake{};
  handshake.major = options_.major;
  handshake.minor = options_.minor;
  handshake.patch = options_.patch;
  entry(&handshake);
  if (handshake.callbacks == nullptr || handshake.callbacks->Start == nullptr ||
      handshake.callbacks->Stop == nullptr || handshake.shortName == nullptr) {
    // Without Stop the object cannot be ended, so the library stays mapped.
    result.exitCode = kExitHandshakeFailed;
    result.error = "Plug-in library " + path +
                   " did not complete the handshake (no callbacks or no name) for core " +
                   std::to_string(options_.major) + "." + std::to_string(options_.minor) + "." +
                   std::to_string(options_.patch);
    return result;
  }
  plugin->core = this;
  plugin->path = path;
  plugin->loadedFile = file;
  plugin->library = library;
  plugin->callbacks = handshake.callbacks;
  plugin->object = handshake.plugin;
  plugin->shortName = handshake.shortName;
  plugin->apiTable = handshake.apiTable;
  plugin->version[0] = handshake.major;
  plugin->version[1] = handshake.minor;
  plugin->version[2] = handshake.patch;
  // table.api and context.api point into this same heap object, and owner points back at it. The
  // object is held by shared_ptr and never moved, so those pointers stay valid.
  plugin->table.api = coreApiTemplate();
  plugin->table.owner = plugin.get();
  plugin->context.api = &plugin->table.api;
  plugin->context.handle = plugin.get();
  log_.write(CORE_LOG_ALWAYS, "host",
             "Loaded " + plugin->shortName + " (plug-in API " + std::to_string(handshake.major) +
                 "." + std::to_string(handshake.minor) + "." + std::to_string(handshake.patch) +
                 ") from " + path);
  result.plugin = plugin.get();
  opened = std::move(plugin);
  return result;
}

void HostCore::insertServed(std::shared_ptr<LoadedPlugin> plugin) {
  std::unique_lock lock(pluginsMutex_);
  // Keeps plugins_ sorted by order, which is routing precedence. The new plug-in goes before the
  // first one with a greater order. For example, orders 0 and 2 plus a reloaded 1 give 0, 1, 2,
  // and equal orders go after existing ones.
  auto at = std::find_if(plugins_.begin(), plugins_.end(),
                         [&](const auto& other) { return other->order > plugin->order; });
  plugins_.insert(at, std::move(plugin));
}

bool HostCore::start(LoadedPlugin& plugin) {
  // A second call does nothing and reports success even if the first Start failed.
  if (plugin.started) return true;
  plugin.started = true;  // Stop is owed even when Start reports failure
  const bool ok = plugin.callbacks->Start(plugin.object, &plugin.context) != 0;
  log_.write(ok ? CORE_LOG_ALWAYS : CORE_LOG_ERROR, "host", plugin.shortName + (ok ? " started" : " failed to start"));
  return ok;
}

void HostCore::retire(LoadedPlugin& plugin) {
  // Calls in flight and readers of its tables finish on it first.
  for (int held = plugin.leases.load(); held != 0; held = plugin.leases.load())
    plugin.leases.wait(held);
  // No event may reach the object while or after it is destroyed.
  bus_.detach(plugin.context.handle);
  if (plugin.started) {
    plugin.callbacks->Stop(plugin.object);
    // Detached again after Stop, because Stop runs plug-in code that can reach the bus again
    // through the core entries.
    bus_.detach(plugin.context.handle);
    plugin.started = false;
    log_.write(CORE_LOG_ALWAYS, "host", plugin.shortName + " stopped");
  }
  // The library stays mapped until the process ends, as with a core that
  // unloads nothing: objects the plug-in keeps in process-wide statics stay
  // reachable, and a plug-in stopped and loaded again keeps its state. A
  // reloaded plug-in's new code lives in its own copy of the file.
}

void HostCore::stopAll() {
  {
    std::lock_guard lock(watchMutex_);
    // The flag is set under the lock so the predicate in watchLoop sees it. It also keeps
    // startWatching from starting a new watcher.
    watchStopping_ = true;
  }
  watchWake_.notify_all();
  // The join is skipped when stopAll runs on the watcher thread, since a thread cannot join
  // itself.
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
  std::vector<std::shared_ptr<LoadedPlugin>> stopping;
  {
    std::unique_lock lock(pluginsMutex_);
    stopping.swap(plugins_);
  }
  // Once swapped out, plugins_ is empty, so no new lease can be taken. Plug-ins are retired in
  // reverse list order, highest order first.
  for (auto it = stopping.rbegin(); it != stopping.rend(); ++it) retire(**it);
}

bool HostCore::reload(const std::string& path) {
  std::shared_ptr<LoadedPlugin> old;
  int order = 0;
  {
    std::unique_lock lock(pluginsMutex_);
    auto found = std::find_if(plugins_.begin(), plugins_.end(),
                              [&](const auto& plugin) { return plugin->path == path; });
    if (found != plugins_.end()) {
      old = std::move(*found);
      plugins_.erase(found);
    }
  }
  {
    std::lock_guard lock(watchMutex_);
    // The order is read from the watch entry first. A path whose last reload failed has no plug-in
    // in the list, yet keeps its original precedence.
    for (const WatchedFile& file : watched_)
      if (file.path == path) order = file.order;
  }
  if (old) {
    order = old->order;
    // retire runs after the list lock is released, because it waits for leases whose holders may
    // need that lock. From here until insertServed, nothing is served from this path.
    retire(*old);
  }
  std::shared_ptr<LoadedPlugin> plugin;
  const LoadResult loaded = open(path, plugin);
  if (!plugin) {
    log_.write(CORE_LOG_ERROR, "host",
               "Reload failed, nothing is served from " + path + " until it changes again: " + loaded.error);
    return false;
  }
  plugin->order = order;
  if (!start(*plugin)) {
    // started is already true, so retire calls Stop even though Start failed. The plug-in is never
    // inserted.
    retire(*plugin);
    log_.write(CORE_LOG_ERROR, "host",
               "Reload failed, nothing is served from " + path + " until it changes again: " +
                   plugin->shortName + " reported a failed start");
    return false;
  }
  const std::string name = plugin->shortName;
  insertServed(std::move(plugin));
  {
    std::lock_guard lock(runIdMutex_);
    // The run id changes only after a successful reload.
    runId_ = newRunId();
  }
  log_.write(CORE_LOG_ALWAYS, "host", "reloaded " + name + " from " + path);
  return true;
}

void HostCore::startWatching() {
  std::lock_guard lock(watchMutex_);
  // At most one watcher is started. Nothing starts without watch or after stopAll.
  if (!options_.watch || watcher_.joinable() || watchStopping_) return;
  watcher_ = std::thread([this] { watchLoop(); });
}

void HostCore::watchLoop() {
  std::unique_lock lock(watchMutex_);
  // wait_for returns true only when watchStopping_ is set, which ends the loop; each timeout runs
  // one poll. For example, poll 1 sees a new signature S and stores it as pending, and poll 2 sees
  // S again and reloads; a different S2 at poll 2 restarts the wait.
  while (!watchWake_.wait_for(lock, options_.watchInterval, [this] { return watchStopping_; })) {
    std::vector<std::string> changed;
    for (WatchedFile& file : watched_) {
      const std::string seen = fileSignature(file.path);
      // A file being replaced may be missing for a moment; wait for it.
      if (seen.empty() || seen == file.loaded) {
        file.pending.clear();
        continue;
      }
      // A build writes the file in steps: load it once it stayed the same
      // for a whole interval.
      if (seen != file.pending) {
        file.pending = seen;
        continue;
      }
      // loaded is updated before reloading, so a failed reload is not retried until the file
      // changes again.
      file.loaded = seen;
      file.pending.clear();
      changed.push_back(file.path);
    }
    // The lock is dropped while reloading. reload takes watchMutex_ itself, and stopAll needs it
    // to signal stop.
    lock.unlock();
    for (const std::string& path : changed) {
      log_.write(CORE_LOG_ALWAYS, "host", path + " changed: reloading");
      try {
        reload(path);
      } catch (const std::exception& error) {
        log_.write(CORE_LOG_ERROR, "host", "Reload of " + path + " failed: " + error.what());
      }
    }
    lock.lock();
  }
}

void HostCore::sendRequest(CoreResponse& response, const CoreRequest& request) {
  std::memset(&response, 0, sizeof response);
  if (request.uri == nullptr) {
    setErrorResponse(response, 400, "No URI");
    return;
  }
  const std::string_view uri(request.uri);
  // The path is the URI up to the first '?': "/items?x=1" gives "/items". The method name counts
  // only for CORE_METHOD_OTHER.
  const std::string_view path = uri.substr(0, uri.find('?'));
  const std::string_view methodText =
      request.method == CORE_METHOD_OTHER && request.methodName != nullptr ? request.methodName : "";
  const ApiFunctionRecord* record = nullptr;
  PluginLease serving;  // keeps the plug-in from being stopped during the call
  {
    std::shared_lock lock(pluginsMutex_);
    for (const auto& plugin : plugins_) {
      record = findFunction(plugin->apiTable, request.method, methodText, path);
      if (record != nullptr) {
        // The first plug-in in order with a matching function wins. Its lease is taken under the
        // shared lock, but dispatch runs after the lock is released, and a concurrent retire waits
        // for this lease.
        serving = PluginLease(plugin);
        break;
      }
    }
  }
  if (record != nullptr) {
    // The request is copied so the function's callContext can be set without changing the caller's
    // request.
    CoreRequest call = request;
    call.callContext = record->head.callContext;
    record->dispatch(&response, &call);
    return;
  }
  const auto value = store_.get(path);
  // The store lookup uses the path without its query. A missing resource gives 404 before the
  // method is checked, so a non-GET on an existing resource gives 405.
  if (!value) {
    setErrorResponse(response, 404, "Not found");
    return;
  }
  if (request.method != CORE_METHOD_GET) {
    setErrorResponse(response, 405, "Method not allowed");
    return;
  }
  // release is set before the conversion so a partly filled body is freed. setErrorResponse then
  // keeps this release.
  response.release = &releaseHostResponse;
  std::string error;
  if (!jsonToCoreValue(*value, response.body, &error)) {
    setErrorResponse(response, 500, "Cannot convert resource: " + error);
    return;
  }
  response.status = 200;
}

HostCore::RouteLookup HostCore::lookUpRoute(std::uint32_t method, std::string_view methodName,
                                            std::string_view path) {
  RouteLookup lookup;
  std::shared_lock lock(pluginsMutex_);
  // The function comes from the first match in list order, as in sendRequest. The allowed methods
  // are collected from every plug-in, without duplicates, in the order first seen. No lease is
  // needed because only strings are copied while the lock is held.
  for (const auto& plugin : plugins_) {
    if (lookup.function.empty()) {
      if (const ApiFunctionRecord* record = findFunction(plugin->apiTable, method, methodName, path)) {
        lookup.plugin = plugin->shortName;
        lookup.function = record->head.name == nullptr ? "" : record->head.name;
      }
    }
    for (std::string& name : methodsFitting(plugin->apiTable, path)) {
      if (std::find(lookup.allowed.begin(), lookup.allowed.end(), name) == lookup.allowed.end())
        lookup.allowed.push_back(std::move(name));
    }
  }
  return lookup;
}

ResourceEventType HostCore::setResource(const std::string& uri, nlohmann::json data) {
  const ResourceEventType type = store_.set(uri, data);
  // The event carries ResourceStore::normalise(uri), not the caller's text.
  publishResourceEvent(ResourceStore::normalise(uri), type, data);
  return type;
}

bool HostCore::deleteResource(const std::string& uri) {
  // An event is published only when something was erased, with null data.
  if (!store_.erase(uri)) return false;
  publishResourceEvent(ResourceStore::normalise(uri), ResourceEventType::Delete, nullptr);
  return true;
}

void HostCore::publishResourceEvent(const std::string& uri, ResourceEventType type,
                                    const nlohmann::json& data) {
  const nlohmann::json payload = {
      {"uri", uri}, {"eventType", resourceEventTypeName(type)}, {"data", data}};
  const std::string name = coreEventName(uri);
  bus_.publish("host", name, payload);
  // The event is sent a second time under kResourceEventName, but only when the URI's own name
  // differs, so a single name never gets it twice.
  if (name != kResourceEventName) bus_.publish("host", std::string(kResourceEventName), payload);
}

}  // namespace qor::host
