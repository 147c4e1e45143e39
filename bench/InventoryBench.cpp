// The inventory plug-in's own call through its API table: three inventory
// types answered from the item cache, the common case of a running client.
// The plug-in's code is linked in and driven as a core drives it, against
// the fake core of the tests, whose remote service answers the first call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "BenchCounters.h"
#include "BenchInputs.h"
#include "PluginAbi.h"
#include "support/FakeCore.h"

namespace {

constexpr const char* kInventoryTemplate = "/qor-inventory/v1/inventory";
// inventoryTypes=["EMOTE","GEAR","SPRAY"], URL-encoded.
constexpr const char* kThreeTypesUri =
    "/qor-inventory/v1/inventory?inventoryTypes=%5B%22EMOTE%22%2C%22GEAR%22%2C%22SPRAY%22%5D";

// A started plug-in with a signed-in player and the service switched on.
class CachedInventory {
 public:
  CachedInventory() {
    core.respondJson("/qor-login/v1/session",
                     R"({"state":"SUCCEEDED","summonerId":9,"accountId":7,"idToken":"i","puuid":"p-1"})");
    core.respondJson("/vso-auth/v1/authorization/access-token", R"({"token":"tok","scopes":["a"],"expiry":5})");
    core.respondJson("/qor-platform-config/v1/namespaces/Inventory",
                     R"({"Enabled":true,"BaseServiceUrl":"https://inv.test"})");
    core.respondJson("/vaneclient/region-locale", "{}");
    core.respondJson("/data-store/v1/system-settings/region_data",
                     R"({"servers":{"loctavian_service_location":"loc1"}})");
    // 20 items of each of the three types asked for.
    nlohmann::json answer = qor::bench::inventoryResponse(100);
    answer["data"]["items"].erase("TITLE");
    answer["data"]["items"].erase("PLAYER_CARD");
    answer["data"]["puuid"] = "p-1";
    answer["data"]["accountId"] = 7;
    qor::testing::FakeExternalResponse remote;
    remote.body = answer.dump();
    core.respondExternalDefault(remote);

    handshake_.major = CORE_API_VERSION_MAJOR;
    handshake_.minor = CORE_API_VERSION_MINOR;
    handshake_.patch = CORE_API_VERSION_PATCH;
    load_qor_inventory(&handshake_);
    if (handshake_.plugin == nullptr || handshake_.callbacks->Start(handshake_.plugin, core.context()) == 0) return;
    for (std::uint32_t i = 0; i < handshake_.apiTable->functionCount; ++i) {
      const ApiFunctionRecord& r = handshake_.apiTable->functions[i];
      if (r.uriTemplate != nullptr && std::strcmp(r.uriTemplate, kInventoryTemplate) == 0) record_ = &r;
    }
  }
  ~CachedInventory() {
    if (handshake_.plugin != nullptr) handshake_.callbacks->Stop(handshake_.plugin);
  }
  CachedInventory(const CachedInventory&) = delete;
  CachedInventory& operator=(const CachedInventory&) = delete;

  // One call; the number of items answered, or -1 for a failed call.
  long call() const {
    CoreRequest request;
    std::memset(&request, 0, sizeof request);
    request.method = CORE_METHOD_GET;
    request.uri = kThreeTypesUri;
    request.callContext = record_->head.callContext;
    CoreResponse response;
    record_->dispatch(&response, &request);
    const long items = response.hasError != 0 ? -1 : static_cast<long>(response.body.u.block.count);
    response.release(&response);
    return items;
  }
  bool ready() const { return record_ != nullptr; }

  qor::testing::FakeCore core;

 private:
  PluginHandshake handshake_{};
  const ApiFunctionRecord* record_ = nullptr;
};

void cachedThreeTypes(benchmark::State& state) {
  CachedInventory plugin;
  if (!plugin.ready() || plugin.call() != 60) {  // the first call fills the cache
    state.SkipWithError("the plug-in did not answer");
    return;
  }
  const std::size_t fetches = plugin.core.externalRequests().size();
  {
    qor::bench::OpCounters counters(state);
    for (auto _ : state) {
      if (plugin.call() != 60) state.SkipWithError("bad answer");
    }
  }
  if (plugin.core.externalRequests().size() != fetches) state.SkipWithError("a call went to the service");
}

}  // namespace

BENCHMARK(cachedThreeTypes)->Name("inventory/ours/cached_three_types");
