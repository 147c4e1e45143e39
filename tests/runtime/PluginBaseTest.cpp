// The plug-in object: handshake, start, resource watches and their core
// subscriptions, event delivery, publishing, stop, and the link to the core.
#include "runtime/PluginBase.h"

#include "TestPlugin.h"
#include "binding/TypeRegistry.h"
#include "runtime/PluginIdentity.h"

#include <gtest/gtest.h>

#include "logging/LogManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qor::testing {
namespace {

using Events = std::vector<std::string>;

// Counts how often `s` occurs in `v`, used to check that each event is unsubscribed exactly once.
int countOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// Names of the core's subscribe calls in the order they were made, duplicates kept.
std::vector<std::string> subscribedNames(const FakeCore& core) {
  std::vector<std::string> names;
  for (const auto& s : core.subscribeCalls()) names.push_back(s.name);
  return names;
}

constexpr const char* kSession = "/qor-login/v1/session";
// The event the core raises for changes under kSession; every watch below the session URI in these
// tests shares it.
constexpr const char* kSessionEvent = "OnJsonApiEvent_qor-login_v1_session";

// The fixture has already run the handshake, so tests read `handshake`, `plugin` and `core`
// directly and call start() themselves.
class PluginBaseTest : public PluginFixture<> {};

// ---- Handshake -----------------------------------------------------------------

TEST_F(PluginBaseTest, HandshakeWritesTheSevenWords) {
  // Unary plus turns each handshake field into a plain value before EXPECT_EQ binds it by
  // reference.
  EXPECT_EQ(+handshake.major, std::uint32_t{CORE_API_VERSION_MAJOR});
  EXPECT_EQ(+handshake.minor, 0u);
  EXPECT_EQ(+handshake.patch, 0u);
  ASSERT_NE(+handshake.callbacks, nullptr);
  EXPECT_NE(+handshake.callbacks->Start, nullptr);
  EXPECT_NE(+handshake.callbacks->Stop, nullptr);
  EXPECT_NE(+handshake.callbacks->GetMemoryStats, nullptr);
  // The core gets the address of the PluginBase part, the pointer it later passes back to Start
  // and Stop, so it is compared through that cast.
  EXPECT_EQ(+handshake.plugin, static_cast<void*>(static_cast<PluginBase*>(plugin)));
  ASSERT_NE(+handshake.shortName, nullptr);
  EXPECT_STREQ(+handshake.shortName, "test-plugin");
  EXPECT_EQ(+handshake.apiTable, plugin->apiTable());
  EXPECT_NE(+handshake.apiTable, nullptr);
}

TEST_F(PluginBaseTest, HandshakeStoresVersionIdentityTagsAndRouteName) {
  // The core version is kept from the handshake and printed as major.minor.patch.
  EXPECT_EQ(versionText(plugin->coreVersion()), "18.3.7");
  // The full name is "pmx-be-" plus the short name because the type is exactly "backend"; see the
  // table of FullNamePrefixFollowsTheExactTypeName.
  EXPECT_EQ(plugin->identity().fullName, "pmx-be-test-plugin");
  EXPECT_EQ(plugin->identity().shortName, "test-plugin");
  EXPECT_EQ(plugin->identity().typeName, "backend");
  EXPECT_EQ(plugin->identity().typeExtra, "");
  // The route name prefixes the names of the plug-in's own records, as TestPluginNote and
  // TestPluginMood show further down.
  EXPECT_EQ(plugin->routeName(), "TestPlugin");
  EXPECT_EQ(plugin->registrationTags(),
            (std::vector<std::string>{"Plugins", "Plugin test-plugin"}));
  // RegisterApi runs exactly once during the handshake, and the types it registers are found in
  // the registry afterwards.
  EXPECT_EQ(plugin->registerApiCalls, 1);
  EXPECT_NE(plugin->registry().findTypeByName("TestSession"), nullptr);
}

TEST_F(PluginBaseTest, HandshakeRegistersThePlatformTypesAndEvents) {
  // Every platform type sits in the "vclient" namespace, whatever the plug-in's own name.
  const TypeRegistry& r = plugin->registry();
  for (const char* name : {"PluginManagerState", "PluginManagerResource", "PluginResourceEventType",
                           "PluginResourceEvent", "PluginLcdsEvent", "PluginLcdsResponse",
                           "PluginServiceProxyResponse"}) {
    const TypeDescriptor* t = r.findTypeByName(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->nameSpace, "vclient") << name;
  }
  const TypeDescriptor* proxy = r.findTypeByName("PluginServiceProxyResponse");
  std::vector<std::string> fields;
  for (const auto& f : proxy->fields) fields.push_back(f.name);
  // Fields keep their declared order, which is what the core sees.
  EXPECT_EQ(fields, (std::vector<std::string>{"uuid", "serviceName", "methodName", "payload",
                                              "status", "error"}));
  const TypeDescriptor* state = r.findTypeByName("PluginManagerState");
  ASSERT_TRUE(state->isEnum);
  ASSERT_NE(state->findValue("PluginsInitialized"), nullptr);
  // Enumeration values keep their numbers: PluginsInitialized is 1.
  EXPECT_EQ(state->findValue("PluginsInitialized")->value, 1);

  const std::pair<const char*, const char*> events[] = {
      {"OnJsonApiEvent", "Fired when a resource is changed."},
      {"OnLcdsEvent", "Fired when a message is received over the LCDS connection."},
      {"OnServiceProxyUuidEvent", "Fired when a uuid-based service proxy message is received."},
      {"OnServiceProxyMethodEvent", "Fired when a method-based service proxy message is received."},
      {"OnServiceProxyAsyncEvent", "Fired when an async service proxy message is received."},
  };
  // Each platform event carries its fixed description, the "vclient" namespace and a resolved
  // payload type.
  for (const auto& [name, description] : events) {
    const EventDescriptor* e = r.findEvent(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->description, description);
    EXPECT_EQ(e->nameSpace, "vclient");
    ASSERT_NE(e->type, nullptr) << name;
  }
  EXPECT_EQ(r.findEvent("OnJsonApiEvent")->type->name, "PluginResourceEvent");
  EXPECT_EQ(r.findEvent("OnServiceProxyAsyncEvent")->type->name, "PluginServiceProxyResponse");
}

// A null handshake record is refused before RegisterApi runs, so nothing is registered.
TEST(PluginBaseHandshake, NullRecordIsRefused) {
  TestPlugin plugin;
  EXPECT_FALSE(plugin.Handshake(nullptr, "x"));
  EXPECT_EQ(plugin.registerApiCalls, 0);
}

// Only the exact strings "backend" and "frontend" choose a prefix; a capital, a trailing space or
// an empty type all fall back to "pmx-xx-".
TEST(PluginIdentity, FullNamePrefixFollowsTheExactTypeName) {
  const std::pair<const char*, const char*> rows[] = {
      {"backend", "pmx-be-qor-inventory"},
      {"frontend", "pmx-fe-qor-inventory"},
      {"Backend", "pmx-xx-qor-inventory"},
      {"backend ", "pmx-xx-qor-inventory"},
      {"", "pmx-xx-qor-inventory"},
  };
  for (const auto& [type, full] : rows)
    EXPECT_EQ(fullNameFromShortNameAndType("qor-inventory", type), full) << type;
}

// ---- Start -----------------------------------------------------------------------

TEST_F(PluginBaseTest, StartSubscribesTheServiceProxyEventsAndRunsOnStart) {
  // Start subscribes the three service-proxy events with flags 1 and the plug-in's event object as
  // context, then calls OnStart once.
  ASSERT_TRUE(start());
  EXPECT_EQ(plugin->onStartCalls, 1);
  const auto subs = core.subscribeCalls();
  ASSERT_EQ(subs.size(), 3u);
  std::set<std::string> names;
  for (const auto& s : subs) {
    names.insert(s.name);
    EXPECT_EQ(s.flags, 1u);
    EXPECT_EQ(s.handle, core.handle());
    // This context is what the static EventSubscriptions::onCoreEvent receives back and dispatches
    // through.
    EXPECT_EQ(s.context, static_cast<void*>(&plugin->events()));
    EXPECT_NE(s.callback, nullptr);
  }
  EXPECT_EQ(names, (std::set<std::string>{"OnServiceProxyUuidEvent", "OnServiceProxyMethodEvent",
                                          "OnServiceProxyAsyncEvent"}));
  // The user agent is "VaneClient/<core version> (<short name>)", built from the handshake's
  // version and name.
  EXPECT_EQ(plugin->link().userAgent(), "VaneClient/18.3.7 (test-plugin)");
  EXPECT_EQ(plugin->link().pluginHandle(), core.handle());
  ASSERT_NE(plugin->link().telemetrySink(), nullptr);
  EXPECT_EQ(plugin->link().telemetrySink()->pluginName(), "test-plugin");
}

// Start hands back OnStart's result, and OnStart is still called once when it fails.
TEST_F(PluginBaseTest, StartReportsOnStartResult) {
  plugin->startResult = false;
  EXPECT_FALSE(start());
  EXPECT_EQ(plugin->onStartCalls, 1);
}

// After Start the log reaches the core: Okay arrives as level 0 and Error as 2, while the XTR
// group stays suppressed even at Always.
TEST_F(PluginBaseTest, AfterStartEveryLevelReachesTheCoresLog) {
  ASSERT_TRUE(start());
  logMessage(LogLevel::Okay, kLogGroupDbg, "level %d line", 0);
  logMessage(LogLevel::Error, kLogGroupGen, "error line");
  logMessage(LogLevel::Always, kLogGroupXtr, "suppressed");  // XTR stays suppressed
  const auto lines = core.logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<int, std::string>{0, "level 0 line"}));
  EXPECT_EQ(lines[1], (std::pair<int, std::string>{2, "error line"}));
}

// An unknown type writes one error line (level 2) to the core, prefixed by the padded group column
// of the plugin manager.
TEST_F(PluginBaseTest, UnknownPluginTypeIsLoggedOnce) {
  ASSERT_TRUE(start());
  EXPECT_EQ(fullNameFromShortNameAndType("qor-inventory", "BACKEND"), "pmx-xx-qor-inventory");
  const auto lines = core.logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 2);
  EXPECT_EQ(lines[0].second,
            "            Plugin Manager| GetFullNameFromShortNameAndType(\"qor-inventory\", "
            "\"BACKEND\") called with an unknown type");
}

// ---- Watches and subscriptions ------------------------------------------------------

class WatchTest : public PluginBaseTest {
 protected:
  // Records are cleared after start so that each test sees only the core calls its own watches
  // make.
  void SetUp() override {
    PluginBaseTest::SetUp();
    ASSERT_TRUE(start());
    core.clearRecords();
  }
  // Watches `uri` untyped and records "<type> <uri> <data as text>" per call.
  void watch(const std::string& uri, const std::string& tag = "") {
    plugin->Watch<BindingProperty>(
        uri, [this, tag](const std::string& u, ResourceEventType type, const BindingProperty& d) {
          seen.push_back(tag + std::to_string(static_cast<int>(type)) + " " + u + " " + d.asText());
        });
  }
  // Builds the resource record JSON for `uri` and delivers it under `event`; the result is what
  // the fake core reports for that delivery.
  bool deliver(const std::string& event, const std::string& uri, int type, const std::string& data) {
    return core.deliver(event, FakeCore::resourceJson(uri, type, data));
  }
  std::vector<std::string> seen;
};

// Two URIs under the session map to one event: the core is subscribed once with flags 0, and the
// plug-in counts two users of it.
TEST_F(WatchTest, WatchesOfOneEventShareOneCoreSubscription) {
  watch(kSession);
  watch(std::string(kSession) + "/more");
  EXPECT_EQ(subscribedNames(core), (std::vector<std::string>{kSessionEvent}));
  EXPECT_EQ(core.subscribeCalls()[0].flags, 0u);
  EXPECT_EQ(plugin->events().subscriptionCount(kSessionEvent), 2);
  // Each exact watch read its resource at once.
  const auto requests = core.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].uri, kSession);
  EXPECT_EQ(requests[0].method, std::uint32_t{CORE_METHOD_GET});
  EXPECT_EQ(requests[0].args, nullptr);
  EXPECT_EQ(requests[0].argCount, 0u);
  EXPECT_EQ(requests[0].handle, core.handle());
}

// Watching the same URI again replaces the handler but still raises the event's count to two, so
// two unsubscribes are needed to end it.
TEST_F(WatchTest, SecondWatchOfAUriReplacesTheHandlerAndRaisesTheCount) {
  watch(kSession, "first:");
  watch(kSession, "second:");
  EXPECT_EQ(plugin->events().subscriptionCount(kSessionEvent), 2);
  EXPECT_EQ(plugin->watches().exactWatchCount(), 1u);
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 1, "7"));
  EXPECT_EQ(seen, (Events{"second:1 /qor-login/v1/session 7"}));
}

// Both channels map to one messaging event; the URI inside the payload decides which watcher is
// called, so only the inventory handler runs.
TEST_F(WatchTest, MessagingChannelsShareAnEventAndAreRoutedByUri) {
  const std::string entitlements = "/vane-messaging-service/v1/message/cap/v1/entitlements";
  const std::string inventory = "/vane-messaging-service/v1/message/store/v1/inventory";
  watch(entitlements, "E");
  watch(inventory, "I");
  const std::string event = "OnJsonApiEvent_vane-messaging-service_v1_message";
  EXPECT_EQ(subscribedNames(core), (std::vector<std::string>{event}));
  EXPECT_EQ(plugin->events().subscriptionCount(event), 2);
  ASSERT_TRUE(deliver(event, inventory, 1, "\"x\""));
  EXPECT_EQ(seen, (Events{"I1 " + inventory + " x"}));
}

// The initial read is converted to TestSession and delivered as Create, and the core's response is
// released exactly once.
TEST_F(WatchTest, CurrentValueArrivesAsCreate) {
  core.respondJson(kSession, R"({"puuid":"p-1","accountId":42})");
  TestSession got;
  int calls = 0;
  ResourceEventType type = ResourceEventType::Delete;
  plugin->Watch<TestSession>(kSession, [&](const std::string& uri, ResourceEventType t,
                                           const TestSession& s) {
    ++calls;
    EXPECT_EQ(uri, kSession);
    type = t;
    got = s;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(type, ResourceEventType::Create);
  EXPECT_EQ(got.puuid, "p-1");
  EXPECT_EQ(got.accountId, 42u);
  EXPECT_EQ(core.releases(), 1);
}

// A failed initial read delivers nothing yet keeps the subscription, so a later event of type 0
// still reaches the handler.
TEST_F(WatchTest, FailedInitialReadDeliversNothingAndKeepsTheSubscription) {
  FakeResponse failing;
  failing.error = "not there";
  failing.status = 404;
  core.respond(kSession, failing);
  watch(kSession);
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(core.isSubscribed(kSessionEvent));
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 0, "1"));
  EXPECT_EQ(seen.size(), 1u);
}

// A pattern cannot be read, so no request is made; the watch is kept among the wildcard watches.
TEST_F(WatchTest, PatternWatchesMakeNoInitialRead) {
  watch("/qor-login/v1/*");
  EXPECT_TRUE(core.requests().empty());
  EXPECT_EQ(plugin->watches().wildcardWatchCount(), 1u);
}

TEST_F(WatchTest, DeliveryReachesExactThenPatternWatchers) {
  watch(kSession, "exact:");
  watch("/qor-login/*/session", "pattern:");
  watch("/qor-login/*", "never:");
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 1, "\"v\""));
  EXPECT_EQ(seen, (Events{"exact:1 /qor-login/v1/session v", "pattern:1 /qor-login/v1/session v"}));
}

// The missing leading slash is added before matching, and the handler gets the normalised URI; the
// empty data gives the trailing space.
TEST_F(WatchTest, UriWithoutLeadingSlashReachesTheExactWatcher) {
  watch(kSession);
  ASSERT_TRUE(deliver(kSessionEvent, "qor-login/v1/session", 2, ""));
  EXPECT_EQ(seen, (Events{"2 /qor-login/v1/session "}));
}

// A typed handler drops an event whose data does not convert, except Delete, which is delivered
// with a default-constructed record.
TEST_F(WatchTest, TypedHandlersGetDeleteEvenWhenDataDoesNotConvert) {
  std::vector<std::pair<ResourceEventType, TestSession>> got;
  plugin->Watch<TestSession>(kSession, [&](const std::string&, ResourceEventType t,
                                           const TestSession& s) { got.emplace_back(t, s); });
  // Update with data of the wrong kind: dropped.
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 1, R"({"accountId":"not a number"})"));
  EXPECT_TRUE(got.empty());
  // Delete with the same data: delivered with a default record.
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 2, R"({"accountId":"not a number"})"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, ResourceEventType::Delete);
  EXPECT_EQ(got[0].second.accountId, 0u);
  // A good update converts.
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 1, R"({"puuid":"abc","accountId":5})"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].second.puuid, "abc");
  EXPECT_EQ(got[1].second.accountId, 5u);
}

// Each malformed payload is dropped before any handler runs: JSON that is not a resource record,
// an unknown value kind, and a struct whose null member pointer claims three members.
TEST_F(WatchTest, BadPayloadsAreDropped) {
  watch(kSession);
  // Not a resource record at all.
  EXPECT_TRUE(core.deliver(kSessionEvent, "[1,2,3]"));
  EXPECT_TRUE(core.deliver(kSessionEvent, R"({"uri":5,"eventType":"Sideways"})"));
  // A payload whose tag is unknown.
  CoreValue bad{};
  bad.kind = 77;
  EXPECT_TRUE(core.deliverRaw(kSessionEvent, bad));
  // A member pointer that is null with a count.
  CoreValue broken{};
  broken.kind = CORE_VALUE_STRUCT;
  broken.u.block.data = nullptr;
  broken.u.block.count = 3;
  EXPECT_TRUE(core.deliverRaw(kSessionEvent, broken));
  EXPECT_TRUE(seen.empty());
  // The subscription still works afterwards.
  ASSERT_TRUE(deliver(kSessionEvent, kSession, 1, "1"));
  EXPECT_EQ(seen.size(), 1u);
}

// Unknown names, a null name, a null context and a null event each return without delivering;
// deliverCoreEvent reports an unknown name as false.
TEST_F(WatchTest, EventsForUnknownNamesOrWithoutContextDoNothing) {
  watch(kSession);
  CoreEvent event{};
  event.name = "OnJsonApiEvent_never_subscribed";
  event.context = static_cast<void*>(&plugin->events());
  EventSubscriptions::onCoreEvent(&event);
  EXPECT_FALSE(plugin->events().deliverCoreEvent("OnJsonApiEvent_never_subscribed", CoreValue{}));
  event.name = nullptr;
  EventSubscriptions::onCoreEvent(&event);
  event.name = kSessionEvent;
  event.context = nullptr;
  EventSubscriptions::onCoreEvent(&event);
  EventSubscriptions::onCoreEvent(nullptr);
  EXPECT_TRUE(seen.empty());
}

TEST_F(WatchTest, UnsubscribeEndsTheCoreSubscriptionAtZero) {
  watch(kSession);
  watch(std::string(kSession) + "/x");
  // Counting is per event, not per URI: unsubscribing the session twice takes the count from two
  // to zero although the second watch was on another URI.
  plugin->UnsubscribeResource(kSession);
  EXPECT_TRUE(core.unsubscribeCalls().empty());
  EXPECT_TRUE(plugin->events().hasEventHandler(kSessionEvent));
  // Only when the count reaches zero is the core unsubscribed and the event's handler removed.
  plugin->UnsubscribeResource(kSession);
  EXPECT_EQ(core.unsubscribeCalls(), (std::vector<std::string>{kSessionEvent}));
  EXPECT_FALSE(plugin->events().hasEventHandler(kSessionEvent));
  // Below zero nothing more happens.
  plugin->UnsubscribeResource(kSession);
  plugin->UnsubscribeResource("/never/watched");
  EXPECT_EQ(core.unsubscribeCalls().size(), 1u);
}

// Stop unsubscribes each subscribed name once: the two resource events (one of them with two
// watches) and the three service-proxy events.
TEST_F(WatchTest, StopUnsubscribesEachNameOnce) {
  watch(kSession);
  watch(std::string(kSession) + "/x");
  watch("/qor-platform-config/v1/namespaces/Inventory");
  stop();
  const auto names = core.unsubscribeCalls();
  EXPECT_EQ(names.size(), 5u);
  for (const char* n : {kSessionEvent, "OnJsonApiEvent_qor-platform-config_v1_namespaces_Inventory",
                        "OnServiceProxyUuidEvent", "OnServiceProxyMethodEvent",
                        "OnServiceProxyAsyncEvent"})
    EXPECT_EQ(countOf(names, n), 1) << n;
}

// The core may stop the plug-in while it is still delivering an event on
// another thread: Stop returns only once that delivery has ended.
TEST_F(WatchTest, StopWaitsForADeliveryStillRunning) {
  // The handler signals that it has entered, then spins until released, holding the delivery open
  // on its own thread.
  std::atomic<bool> entered{false}, release{false}, stopped{false};
  plugin->Watch<BindingProperty>(kSession, [&](const std::string&, ResourceEventType, const BindingProperty&) {
    entered = true;
    while (!release) std::this_thread::yield();
  });
  std::thread delivery([&] { deliver(kSessionEvent, kSession, 1, "1"); });
  while (!entered) std::this_thread::yield();
  std::thread stopper([&] {
    stop();
    stopped = true;
  });
  // If Stop did not wait for the running delivery, `stopped` would be set within these 50 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(stopped.load()) << "Stop returned while a delivery was still running";
  // Releasing the handler lets the delivery end, after which Stop can return.
  release = true;
  delivery.join();
  stopper.join();
  EXPECT_TRUE(stopped.load());
}

// Watches are added while events arrive on another thread, so the watch tables are read and
// changed at once.
TEST_F(WatchTest, EventsDuringConcurrentWatchesNeverCrash) {
  watch(kSession);
  constexpr int kEvents = 2000;
  std::thread deliverer([&] {
    for (int i = 0; i < kEvents; ++i) deliver(kSessionEvent, kSession, 1, "1");
  });
  for (int i = 0; i < 200; ++i) watch("/qor-login/v1/session/n" + std::to_string(i));
  for (int i = 0; i < 50; ++i) watch("/qor-login/*/p" + std::to_string(i));
  deliverer.join();
  // One session watch plus 200 exact watches below it give 201 users of the session event; the 50
  // pattern watches are not counted under it.
  EXPECT_EQ(plugin->events().subscriptionCount(kSessionEvent), 201);
  // Only the exact watcher of the session matches; the patterns never do.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEvents));
}

// A core delivers on threads of its own that come and go. Each delivery marks
// its thread for Stop's wait; ending such threads by the hundred, two at a
// time, must leave the heap whole (under MinGW a thread-local with a
// destructor was torn down after the emulated storage holding it was freed).
TEST_F(WatchTest, DeliveriesOnShortLivedThreadsLeaveTheHeapWhole) {
  // Counted atomically because the two delivering threads of a round run at once.
  std::atomic<int> delivered{0};
  plugin->Watch<BindingProperty>(kSession, [&](const std::string&, ResourceEventType, const BindingProperty&) {
    delivered++;
  });
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    std::thread first([&] { deliver(kSessionEvent, kSession, 1, "1"); });
    std::thread second([&] {
      deliver(kSessionEvent, kSession, 1, "2");
      // Allocating after the delivery, just before the thread ends, puts heap traffic next to the
      // teardown of the thread's per-delivery state.
      std::vector<std::string> churn(16, std::string(64, 'x'));
    });
    first.join();
    second.join();
  }
  // Both threads of each of the 300 rounds delivered once: 600 calls.
  EXPECT_EQ(delivered.load(), 2 * kRounds);
}

// ---- Publish ---------------------------------------------------------------------

TEST_F(WatchTest, PublishSendsUnderTheDerivedNameAndTheExplicitOne) {
  // Publish sends the change first under the event derived from its URI, then under the explicit
  // name, and returns no error when both go out.
  Resource change;
  change.uri = "/qor-inventory/v1/inventory/emotes";
  change.eventType = ResourceEventType::Update;
  change.data.setString("smile");
  EXPECT_FALSE(plugin->Publish(change, "OnJsonApiEvent").has_value());
  const auto events = core.sentEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "OnJsonApiEvent_qor-inventory_v1_inventory");
  EXPECT_EQ(events[1].name, "OnJsonApiEvent");
  for (const auto& e : events) {
    // Both sends carry the same payload: the resource record with keys in sorted order and the
    // event type by name, with reserved 0 and no context.
    EXPECT_EQ(e.payloadJson,
              R"({"data":"smile","eventType":"Update","uri":"/qor-inventory/v1/inventory/emotes"})");
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_EQ(e.context, nullptr);
  }
}

// When the explicit name equals the derived one, the event is sent only once.
TEST_F(WatchTest, PublishUnderTheDerivedNameSendsOnce) {
  Resource change;
  change.uri = "/a/b";
  change.eventType = ResourceEventType::Delete;
  EXPECT_FALSE(plugin->Publish(change, "OnJsonApiEvent_a_b").has_value());
  EXPECT_EQ(core.sentEvents().size(), 1u);
}

// The core's answer is not dropped: a core that cannot be reached for
// SendEvent is reported, naming the first event that did not go out.
TEST_F(WatchTest, PublishAndSendEventReportACoreThatCannotBeReached) {
  // With SendEvent removed from the core's table, every send fails with "The core is not
  // connected".
  core.table().SendEvent = nullptr;
  Resource change;
  change.uri = "/a/b";
  change.eventType = ResourceEventType::Update;
  const std::optional<RequestError> published = plugin->Publish(change, "OnJsonApiEvent");
  ASSERT_TRUE(published.has_value());
  // Publish stops at the first failure, which is the derived name, so nothing reaches the core.
  EXPECT_EQ(published->message, "Error sending event OnJsonApiEvent_a_b: The core is not connected");
  BindingProperty payload;
  payload.setString("x");
  const std::optional<RequestError> sent = plugin->sendEventValue("OnSomething", payload);
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->message, "Error sending event OnSomething: The core is not connected");
  EXPECT_TRUE(core.sentEvents().empty());
}

// ---- The plug-in's own records and events ---------------------------------------------

enum class Mood : std::int32_t { Calm = 0, Glad = 1 };
// A plug-in record holding an enumeration, used to test registering both and sending them as an
// event.
struct Note {
  std::string text;
  Mood mood = Mood::Calm;
};

// Registers its record before the enumeration it holds, and its event
// before either: the helpers leave the order to the plug-in.
class NotePlugin : public TestPlugin {
 public:
  // The event is registered before its record and the record before the enumeration it uses;
  // registration must resolve these references whatever the order.
  void RegisterApi() override {
    registerEvent<Note>("OnNoteTaken", "Sent for every note.");
    registerRecord<Note>("Note").field("text", &Note::text).field("mood", &Note::mood);
    registerEnumeration<Mood>("Mood").value("Calm", Mood::Calm).value("Glad", Mood::Glad);
  }
};

class NotePluginTest : public PluginFixture<NotePlugin> {};

// The plug-in's records get the route name as prefix and the plug-in's tags, and references
// between them, such as the mood field and the event's type, use the prefixed names.
TEST_F(NotePluginTest, RecordsAndEventsCarryTheRouteNameTheTagsAndTheirTypes) {
  const PluginApiTable& table = *handshake.apiTable;
  const ApiTypeRecord* note = nullptr;
  const ApiTypeRecord* mood = nullptr;
  for (const ApiTypeRecord* t = table.types; t != nullptr; t = t->next) {
    if (std::string(t->name) == "TestPluginNote") note = t;
    if (std::string(t->name) == "TestPluginMood") mood = t;
  }
  ASSERT_NE(note, nullptr);
  ASSERT_NE(mood, nullptr);
  ASSERT_EQ(static_cast<std::uint32_t>(note->tagCount), 2u);
  EXPECT_STREQ(note->tags[0], "Plugins");
  EXPECT_STREQ(note->tags[1], "Plugin test-plugin");
  EXPECT_STREQ(note->fields[1].typeName, "TestPluginMood");
  EXPECT_EQ(static_cast<std::uint32_t>(mood->count), 2u);
  const ApiEventRecord* event = nullptr;
  for (const ApiEventRecord* e = table.events; e != nullptr; e = e->next)
    if (std::string(e->name) == "OnNoteTaken") event = e;
  ASSERT_NE(event, nullptr);
  EXPECT_STREQ(event->typeName, "TestPluginNote");
  EXPECT_STREQ(event->description, "Sent for every note.");
}

// The record is sent under the given name with its enumeration as text ("Glad") and keys in sorted
// order.
TEST_F(NotePluginTest, SendEventSendsTheRecordUnderItsName) {
  ASSERT_TRUE(start());
  core.clearRecords();
  EXPECT_FALSE(plugin->SendEvent("OnNoteTaken", Note{"hi", Mood::Glad}).has_value());
  const auto events = core.sentEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "OnNoteTaken");
  EXPECT_EQ(events[0].payloadJson, R"({"mood":"Glad","text":"hi"})");
  EXPECT_EQ(events[0].context, nullptr);
}

// Before Start there is no core link, so SendEvent reports an error and sends nothing.
TEST_F(NotePluginTest, SendEventBeforeStartReportsTheCoreAsUnreachable) {
  const std::optional<RequestError> sent = plugin->SendEvent("OnNoteTaken", Note{"hi", Mood::Glad});
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->message, "Error sending event OnNoteTaken: The core is not connected");
  EXPECT_TRUE(core.sentEvents().empty());
}

// ---- The link to the core ------------------------------------------------------------

// Records every call to the core, then passes it on.
class RecordingCoreApi : public CoreApi {
 public:
  // Each override records its call's name in `calls_` and then forwards to the base CoreApi, so
  // the core still sees every call; `calls_` must outlive this object.
  explicit RecordingCoreApi(std::vector<std::string>& calls) : calls_(calls) {}
  bool sendRequest(CoreResponse* a, const CoreRequest* b) const override {
    calls_.push_back("SendRequest");
    return CoreApi::sendRequest(a, b);
  }
  bool sendExternalRequest(ExternalResponse* a, const ExternalRequest* b) const override {
    calls_.push_back("SendExternalRequest");
    return CoreApi::sendExternalRequest(a, b);
  }
  bool sendEvent(const CoreEvent* e) const override {
    calls_.push_back("SendEvent");
    return CoreApi::sendEvent(e);
  }
  bool subscribe(const char* n, void* h, CoreEventCallback c, void* x, std::uint32_t f) const override {
    calls_.push_back("Subscribe");
    return CoreApi::subscribe(n, h, c, x, f);
  }
  bool unsubscribe(const char* n, void* h) const override {
    calls_.push_back("Unsubscribe");
    return CoreApi::unsubscribe(n, h);
  }
  bool entry5(std::uint32_t a, std::uint32_t b, std::uint32_t c, double d, std::uint32_t e) const override {
    calls_.push_back("Entry5");
    return CoreApi::entry5(a, b, c, d, e);
  }
  bool yield() const override {
    calls_.push_back("Yield");
    return CoreApi::yield();
  }
  bool enterWait(const char* l, std::uint32_t z) const override {
    calls_.push_back("EnterWait");
    return CoreApi::enterWait(l, z);
  }
  bool leaveWait() const override {
    calls_.push_back("LeaveWait");
    return CoreApi::leaveWait();
  }

 private:
  std::vector<std::string>& calls_;
};

// A plug-in that brings its own gateway to the core.
class RecordingPlugin : public TestPlugin {
 public:
  // The plug-in's link uses this RecordingCoreApi, which records into `linkCalls`, for every call
  // it makes to the core.
  RecordingPlugin() : TestPlugin(std::make_unique<RecordingCoreApi>(linkCalls)) {}
  std::vector<std::string> linkCalls;
};

class LinkTest : public PluginFixture<RecordingPlugin> {};

// Apart from Log, every call the plug-in makes to the core, including the unsubscribes made when
// stopping, must be one the link recorded, in the same order.
TEST_F(LinkTest, EveryCallToTheCoreButLogGoesThroughTheLink) {
  ASSERT_TRUE(start());
  FakeResponse streamed;
  streamed.streamed = true;
  // A streamed answer in two chunks makes the request read through the response's own functions.
  streamed.chunks = {"[1,", "2]"};
  core.respond("/s", streamed);
  plugin->Watch<BindingProperty>(kSession, [](const std::string&, ResourceEventType,
                                              const BindingProperty&) {});
  ASSERT_TRUE(plugin->sendRequest(HttpMethod::Get, "/s").ok());
  HttpRequest external;
  external.url = "https://example.test/";
  plugin->sendExternalRequest(external);
  Resource change;
  change.uri = "/x/y";
  static_cast<void>(plugin->Publish(change, "OnJsonApiEvent"));
  logMessage(LogLevel::Error, kLogGroupDbg, "not through the link");
  // Copied before stop(), so the list holds the calls made while running.
  auto linkCalls = plugin->linkCalls;
  stop();
  // Compare the core's own record of calls (minus stream and release calls,
  // which go to functions in the response) with what the link saw.
  std::vector<std::string> coreCalls;
  for (const auto& c : core.calls()) {
    // The first word of each of the core's records is the call's name.
    const std::string word = c.substr(0, c.find(' '));
    if (word == "Read" || word == "Close" || word == "Release" || word == "ReleaseExternal") continue;
    coreCalls.push_back(word);
  }
  ASSERT_FALSE(linkCalls.empty());
  // Calls recorded before stop() plus the unsubscribes of Shutdown.
  std::vector<std::string> withStop = linkCalls;
  // The core's calls beyond the copied list are those made during stop(); appending them must
  // reproduce the core's full record.
  for (std::size_t i = linkCalls.size(); i < coreCalls.size(); ++i) withStop.push_back(coreCalls[i]);
  EXPECT_EQ(coreCalls, withStop);
  for (const char* s : {"Subscribe", "SendRequest", "SendExternalRequest", "SendEvent", "EnterWait",
                        "Yield", "LeaveWait"})
    EXPECT_GE(countOf(linkCalls, s), 1) << s;
  // The single log line reached the core without passing through the link.
  EXPECT_EQ(core.logLines().size(), 1u);  // Log went straight to the core
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// Two plug-in objects in one process share the log manager: the second finds
// the first one's forwarding target and leaves logging alone.
TEST(PluginBaseLogging, SecondObjectLeavesLoggingAloneAndOutlivesTheFirst) {
  // Compared as a difference from this baseline, since other objects in the process may already
  // hold references.
  const std::int32_t references = LogManager::referenceCount();
  FakeCore core;
  auto* first = new TestPlugin();
  auto* second = new TestPlugin();
  // Constructing each plug-in object takes one reference on the log manager.
  EXPECT_EQ(LogManager::referenceCount(), references + 2);
  PluginHandshake h1{}, h2{};
  h1.major = h2.major = CORE_API_VERSION_MAJOR;
  ASSERT_TRUE(first->Handshake(&h1, "first"));
  ASSERT_TRUE(second->Handshake(&h2, "second"));
  ASSERT_EQ(h1.callbacks->Start(h1.plugin, core.context()), 1);
  ASSERT_EQ(h2.callbacks->Start(h2.plugin, core.context()), 1);
  // The first object to start installs the forwarding log target; the second finds it and installs
  // none.
  EXPECT_NE(first->logTarget(), nullptr);
  EXPECT_EQ(second->logTarget(), nullptr);
  // The version comes from h2, whose minor and patch stay zero, hence ".0.0".
  EXPECT_EQ(second->link().userAgent(), "VaneClient/18.0.0 (second)");
  EXPECT_NE(second->link().telemetrySink(), nullptr);

  // One message produces one core log line, since only one forwarding target exists.
  logMessage(LogLevel::Okay, kLogGroupDbg, "once");
  EXPECT_EQ(core.logLines().size(), 1u);  // one forwarding target, not two

  // Stopping the first object gives back its reference and removes its target from the manager.
  h1.callbacks->Stop(h1.plugin);
  EXPECT_EQ(LogManager::referenceCount(), references + 1);
  // The first object's target is gone from the manager: logging goes on safely.
  logMessage(LogLevel::Error, kLogGroupDbg, "after the first stopped");
  EXPECT_EQ(LogManager::get().findTarget("PluginLogTarget"), nullptr);
  // Stopping the second object returns the count to the baseline.
  h2.callbacks->Stop(h2.plugin);
  EXPECT_EQ(LogManager::referenceCount(), references);
}

}  // namespace
}  // namespace qor::testing
