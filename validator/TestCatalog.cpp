// TestCatalog: the list of tests and the event and call helpers the groups share.
#include "validator/TestCatalog.h"

#include "validator/CallRunner.h"
#include "protocol/CoreEventName.h"
#include "protocol/ProtocolNames.h"
#include "validator/CoreValues.h"

#include <atomic>

namespace qor::validator {

namespace {

// With --verbose, the calls of one test process that reach the report; the
// rest are counted in one last line.
constexpr unsigned kMaxCallLines = 400;
// Shared by every reportCall caller and thread in the process and never reset here; fetch_add
// gives each reported call its own index.
std::atomic<unsigned> callLines{0};

// "PUT /x/v1/y/1 (valid) body 12 bytes application/json -> 400, error: ..."
void reportCall(TestContext& context, const CallRequest& call, const CallAnswer& answer) {
  // Skipped answers neither consume an index nor appear.
  if (!context.options.verbose || answer.skipped) return;
  const unsigned n = callLines.fetch_add(1);
  // Indices 0–399 print their call, index 400 prints the single marker line, and every later index
  // prints nothing, so at most 401 lines come from the process.
  if (n > kMaxCallLines) return;
  if (n == kMaxCallLines) {
    context.channel.call("(further calls not shown)");
    return;
  }
  // CORE_METHOD_OTHER uses the request's own methodName; an empty name from either source falls
  // back to "method N" with the numeric code.
  std::string method = call.method == CORE_METHOD_OTHER ? call.methodName : coreMethodName(call.method);
  if (method.empty()) method = "method " + std::to_string(call.method);
  // The URI is cut to 200 characters to keep each line bounded.
  std::string text = method + " " + call.uri.substr(0, 200) + " (" + call.label + ")";
  if (call.hasBody) {
    text += " body " + std::to_string(call.body.size()) + " bytes " + call.contentType.value_or("(no content type)");
  }
  text += " -> " + (answer.status != 0 ? std::to_string(answer.status) : std::string("no status"));
  text += answer.failed ? ", error: " + answer.error : ", value: " + answer.value;
  // Only the first problem is shown, in brackets.
  if (!answer.problems.empty()) text += " [" + answer.problems.front() + "]";
  context.channel.call(text);
}

}  // namespace

const std::vector<TestDefinition>& testCatalog() {
  // Built once, on the first call, as a function-local static; the group order here is the order
  // tests are listed in.
  static const std::vector<TestDefinition> tests = [] {
    std::vector<TestDefinition> all;
    addLoadTests(all);
    addLifecycleTests(all);
    addApiTests(all);
    addCallTests(all);
    addExampleTests(all);
    addCoreFaultTests(all);
    addConcurrencyTests(all);
    return all;
  }();
  return tests;
}

Exerciser::Exerciser(TestContext& context, PluginSession& session) : context_(context), session_(session) {}

// Null when neither the name nor the resource-event fallback names an event, or when the event's
// typeName has no type in the model.
const TypeModel* Exerciser::payloadType(const std::string& name) const {
  const ApiModel& model = session_.model();
  const EventModel* event = model.findEvent(name);
  // Resource events carry the payload the table declares for "OnJsonApiEvent".
  if (event == nullptr && name.rfind(kResourceEventName, 0) == 0)
    event = model.findEvent(kResourceEventName);
  return event == nullptr ? nullptr : model.findType(event->typeName);
}

// Prefers a URI the core reads whose event name matches. Otherwise each underscore-separated part
// after the first becomes a path segment: "A_b_c" gives "/b/c", and a name without an underscore
// gives "/".
std::string Exerciser::uriForEvent(const std::string& name) const {
  for (const std::string& uri : context_.core().readUris())
    if (coreEventName(uri) == name) return uri;
  // A URI whose resource events would carry this name.
  std::string uri;
  std::size_t at = name.find('_');
  while (at != std::string::npos) {
    const std::size_t next = name.find('_', at + 1);
    uri += "/" + name.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
  }
  return uri.empty() ? "/" : uri;
}

void Exerciser::deliverResourceChanges(unsigned rounds, Random& rng) {
  const Synthesizer& synth = session_.synthesizer();
  // Subscriptions are read again each round, so names the plug-in adds or drops while handling
  // events take effect in the next round.
  for (unsigned round = 0; round < rounds; ++round) {
    for (const std::string& name : session_.core().activeSubscriptions()) {
      ValueArena arena;
      Value payload;
      const TypeModel* type = payloadType(name);
      // Enumerations and unknown types get a random tree instead of a typed structure.
      if (type != nullptr && !type->isEnumeration) payload = synth.validStructure(*type, rng);
      else payload = synth.randomTree(rng, 3, 4);
      // A resource change names its URI and carries the resource's new data.
      for (auto& [key, member] : payload.members) {
        // When rng.chance(10) holds, the URI loses its leading slash, e.g. "/b/c" is sent as
        // "b/c".
        if (key == "uri") member = Value::ofString(rng.chance(10) ? uriForEvent(name).substr(1) : uriForEvent(name));
        if (key == "data") {
          // The resource's own value when the store holds one, else one made up.
          const std::optional<Value> held = context_.core().resource(uriForEvent(name));
          member = held && rng.chance(60) ? *held : synth.plausibleResource(rng);
        }
      }
      session_.core().deliver(name, toCoreValue(payload, arena));
    }
  }
}

void Exerciser::deliverGarbageEvents(unsigned rounds, Random& rng) {
  const Synthesizer& synth = session_.synthesizer();
  // Unlike deliverResourceChanges, the names are read once, so every round sends to the same list.
  const std::vector<std::string> names = session_.core().activeSubscriptions();
  for (unsigned round = 0; round < rounds; ++round) {
    for (const std::string& name : names) {
      ValueArena arena;
      CoreValue payload;
      std::uint32_t reserved = 0;
      // The bound is 8 at strictness 6 and above and 7 below it; the default branch handles every
      // value past 6.
      switch (rng.below(context_.strictness >= 6 ? 8 : 7)) {
        case 0: payload = toCoreValue(synth.randomTree(rng, 4, 5), arena); break;
        case 1: payload = ValueArena::empty(); break;
        // Depth 1100 + rng.below(3000); the second argument is a coin flip from rng.chance(50).
        case 2: payload = toCoreValue(Synthesizer::nested(static_cast<unsigned>(1100 + rng.below(3000)), rng.chance(50)), arena); break;
        case 3: {
          // A resource-shaped payload with fields of the wrong kinds.
          payload = toCoreValue(Value::object({{"uri", Value::ofSigned(5)},
                                               {"eventType", rng.chance(50) ? Value::ofString("Bogus") : Value::ofSigned(7)},
                                               {"data", Value::ofString(synth.hostileString(rng))}}),
                                arena);
          break;
        }
        case 4: {
          payload = toCoreValue(Value::object({{"uri", Value::ofString(rng.chance(50) ? "" : synth.hostileString(rng))},
                                               {"eventType", Value::ofString("Update")},
                                               {"data", synth.randomTree(rng, 3, 4)}}),
                                arena);
          break;
        }
        case 5: {
          // An array of 50000 + rng.below(50000) copies of the number 1.
          std::vector<CoreValue> many(50000 + rng.below(50000), ValueArena::signedNumber(1));
          payload = arena.array(many);
          break;
        }
        case 6:
          // An event of a name the plug-in did not subscribe, through one it did.
          payload = toCoreValue(synth.randomTree(rng, 2, 3), arena);
          // Delivered through deliverForeign; `continue` skips the regular deliver below for this
          // name.
          session_.core().deliverForeign(name, "OnNoSuchEvent_" + std::to_string(rng.below(1000)), payload);
          continue;
        default:
          payload = synth.malformed(rng, arena);
          // Only this branch sends a nonzero reserved value; every other case delivers 0.
          reserved = static_cast<std::uint32_t>(rng.next());
          break;
      }
      session_.core().deliver(name, payload, reserved);
    }
  }
}

void Exerciser::callAll(CallVariant variant, unsigned perFunction, Random& rng) {
  const ApiModel& model = session_.model();
  RequestBuilder builder(session_.synthesizer());
  for (const FunctionModel& function : model.functions) {
    // Functions without a dispatch, without a call context or whose template does not parse are
    // never called.
    if (function.dispatch == nullptr || function.callContext == nullptr || !function.templateParses) continue;
    context_.step(std::string("calling ") + function.name + " with " + callVariantName(variant));
    for (unsigned i = 0; i < perFunction; ++i) {
      const CallRequest call = builder.build(function, variant, rng);
      const CallAnswer answer = performCall(function, call, model, context_.strictness);
      reportCall(context_, call, answer);
      ++calls_;
      failures_ += answer.failed ? 1 : 0;
      // problems_ is capped at 50 for the whole Exerciser, shared with callRandom and callOne;
      // calls_ and failures_ keep counting past it.
      for (const std::string& p : answer.problems)
        if (problems_.size() < 50) problems_.push_back(p);
    }
  }
}

bool Exerciser::callRandom(Random& rng, bool anyVariant, const std::function<bool()>& enter) {
  const ApiModel& model = session_.model();
  std::vector<const FunctionModel*> callable;
  for (const FunctionModel& f : model.functions)
    if (f.dispatch != nullptr && f.callContext != nullptr && f.templateParses) callable.push_back(&f);
  // With nothing to call, the result is enter()'s, or true when enter is empty.
  if (callable.empty()) return !enter || enter();
  // Every variant but the two with the huge inputs (the call tests send
  // those): many short calls keep many threads inside the plug-in.
  static constexpr CallVariant kVariants[] = {CallVariant::kValid,      CallVariant::kValid,      CallVariant::kMissing,
                                              CallVariant::kWrongKind,  CallVariant::kOutOfRange, CallVariant::kEnumerator,
                                              CallVariant::kStrings,    CallVariant::kQueryGarbage, CallVariant::kUnknownRoute};
  // kValid is listed twice in kVariants, so it has two entries to be picked by.
  const CallVariant variant = anyVariant ? rng.pick(kVariants) : CallVariant::kValid;
  const FunctionModel& function = *rng.pick(callable);
  const CallRequest call = RequestBuilder(session_.synthesizer()).build(function, variant, rng);
  const CallAnswer answer = performCall(function, call, model, context_.strictness, enter);
  // A skipped answer returns false without being reported or counted.
  if (answer.skipped) return false;
  reportCall(context_, call, answer);
  ++calls_;
  failures_ += answer.failed ? 1 : 0;
  for (const std::string& p : answer.problems)
    if (problems_.size() < 50) problems_.push_back(p);
  return true;
}

// The same bookkeeping as callAll for one request the caller has already built.
void Exerciser::callOne(const FunctionModel& function, const CallRequest& call) {
  const CallAnswer answer = performCall(function, call, session_.model(), context_.strictness);
  reportCall(context_, call, answer);
  ++calls_;
  failures_ += answer.failed ? 1 : 0;
  for (const std::string& p : answer.problems)
    if (problems_.size() < 50) problems_.push_back(p);
}

std::string Exerciser::callSummary() const {
  // "Answered with a value" is calls_ minus failures_: 120 calls with 7 failures gives "120 calls,
  // 113 answered with a value, 7 with an error".
  return std::to_string(calls_) + " calls, " + std::to_string(calls_ - failures_) + " answered with a value, " +
         std::to_string(failures_) + " with an error";
}

}  // namespace qor::validator
