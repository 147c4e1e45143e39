// Example tests: calls an author supplies (--requests FILE), replayed as
// given and then varied one part at a time (each body member, each query
// value), the rest kept as the author wrote it. A plug-in whose own checks
// refuse made-up inputs (a body id that must match the path id, say) is
// reached past them this way. Every answer must be a well-formed response,
// as in the call tests.
//
// The file is JSON (with ${NAME} filled by --var): an array of calls, or an
// object whose "requests" is one. A call:
//   {"method": "PUT", "uri": "/notes/v1/notes/7?draft=true",
//    "body": {"id": "7", "text": "..."},       (optional; a string is sent as it is)
//    "contentType": "application/json",        (optional; JSON for a body)
//    "headers": {"x-request-id": "1"}}         (optional)
#include "validator/TestCatalog.h"

#include "protocol/ProtocolNames.h"
#include "protocol/RouteMatcher.h"

#include <cstdio>

namespace qor::validator {
namespace {

// One call read from the file, kept as the author wrote it. A body of any JSON kind is allowed,
// and headers keep their file order.
struct Example {
  std::string method;
  std::string uri;
  std::optional<Value> body;
  std::optional<std::string> contentType;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Linear search that returns the first member with that key, or null.
const Value* member(const Value& object, const char* name) {
  for (const auto& [key, value] : object.members)
    if (key == name) return &value;
  return nullptr;
}

// Stops at the first malformed call, with a 1-based call number in the error. Examples appended
// before that call are left in the vector.
bool readExamples(const RunOptions& options, std::vector<Example>& examples, std::string& error) {
  Value document;
  if (!readJsonFile(options.requestsFile, options, document, error)) return false;
  // An object document must hold the array under "requests"; any other document must be the array
  // itself.
  const Value* list = document.kind == Value::kObject ? member(document, "requests") : &document;
  if (list == nullptr || list->kind != Value::kArray) {
    error = options.requestsFile + ": expected an array of calls (or {\"requests\": [...]})";
    return false;
  }
  for (std::size_t i = 0; i < list->elements.size(); ++i) {
    const Value& entry = list->elements[i];
    const std::string where = options.requestsFile + ": call " + std::to_string(i + 1);
    const Value* method = entry.kind == Value::kObject ? member(entry, "method") : nullptr;
    const Value* uri = entry.kind == Value::kObject ? member(entry, "uri") : nullptr;
    if (method == nullptr || method->kind != Value::kString || uri == nullptr || uri->kind != Value::kString) {
      error = where + " needs \"method\" and \"uri\" texts";
      return false;
    }
    Example example{method->text, uri->text, std::nullopt, std::nullopt, {}};
    if (const Value* body = member(entry, "body")) example.body = *body;
    if (const Value* type = member(entry, "contentType")) {
      if (type->kind != Value::kString) {
        error = where + ": \"contentType\" is not a text";
        return false;
      }
      example.contentType = type->text;
    } else if (example.body && example.body->kind != Value::kString) {
      example.contentType = "application/json";
    }
    if (const Value* headers = member(entry, "headers")) {
      for (const auto& [name, value] : headers->members) {
        if (value.kind != Value::kString) {
          error = where + ": header " + name + " is not a text";
          return false;
        }
        example.headers.emplace_back(name, value.text);
      }
    }
    examples.push_back(std::move(example));
  }
  return true;
}

// The function whose method and route fit the call, or null.
const FunctionModel* functionFor(const ApiModel& model, std::uint32_t method, const std::string& uri) {
  // Strips the query and fragment before matching: "/notes/v1/notes/7?draft=true" becomes
  // "/notes/v1/notes/7".
  const std::string path = uri.substr(0, uri.find_first_of("?#"));
  for (const FunctionModel& f : model.functions) {
    // Functions without a dispatch, without a call context, or with an unparsed template are
    // passed over.
    if (f.dispatch == nullptr || f.callContext == nullptr || !f.templateParses) continue;
    // CORE_METHOD_NONE fits any method. The first function in model order whose route matches
    // wins.
    if (f.method != CORE_METHOD_NONE && f.method != method) continue;
    std::vector<std::string_view> captures;
    if (RouteMatcher(f.uriTemplate).match(path, captures)) return &f;
  }
  return nullptr;
}

// Another value of the same kind (containers emptied), drawn from `rng`.
Value varied(const Value& value, Random& rng) {
  switch (value.kind) {
    case Value::kBool: return Value::of(!value.boolean);
    case Value::kSigned: return Value::ofSigned(value.i64 + 1 + static_cast<std::int64_t>(rng.below(1000)));
    case Value::kUnsigned: return Value::ofUnsigned(value.u64 + 1 + rng.below(1000));
    case Value::kDouble: return Value::ofDouble(value.f64 * 2 + 1);
    case Value::kArray: return Value::array();
    case Value::kObject: return Value::object();
    case Value::kNull: return Value::ofString("x");
    default: return Value::ofString(value.text + "-" + std::to_string(rng.below(100000)));
  }
}

std::string bodyText(const Value& body) { return body.kind == Value::kString ? body.text : toJson(body); }

// methodName is filled only for methods that coreMethodCode maps to CORE_METHOD_OTHER.
CallRequest requestFor(const Example& example, std::string label) {
  CallRequest call;
  call.label = std::move(label);
  call.method = coreMethodCode(example.method);
  call.methodName = call.method == CORE_METHOD_OTHER ? example.method : "";
  call.uri = example.uri;
  call.headers = example.headers;
  if (example.body) {
    call.hasBody = true;
    call.body = bodyText(*example.body);
  }
  call.contentType = example.contentType;
  return call;
}

TestResult replayExamples(TestContext& context) {
  if (context.options.requestsFile.empty()) return TestResult::skipped("no example calls given (--requests FILE)");
  std::vector<Example> examples;
  std::string error;
  if (!readExamples(context.options, examples, error)) return TestResult::failed(error);
  // An empty list is a skip, not a failure.
  if (examples.empty()) return TestResult::skipped(context.options.requestsFile + " holds no call");

  StartedSession started = startSession(context);
  std::vector<std::string> problems = started.problems;
  // A session that fails to start ends the test with the start problems alone.
  if (!started.ok()) return TestResult::from(problems);
  PluginSession& session = *started.session;
  Exerciser exercise(context, session);
  // Number of variation rounds; each round draws fresh values from context.rng.
  const unsigned rounds = context.scaled(1, 1);
  for (std::size_t i = 0; i < examples.size(); ++i) {
    const Example& example = examples[i];
    const std::string name = "example " + std::to_string(i + 1);
    const FunctionModel* function = functionFor(session.model(), coreMethodCode(example.method), example.uri);
    // A call no function takes is recorded as a problem, and the remaining examples still run.
    if (function == nullptr) {
      problems.push_back(name + ": no function of the plug-in takes " + example.method + " " + example.uri);
      continue;
    }
    context.step("replaying " + name + " (" + function->name + ")");
    exercise.callOne(*function, requestFor(example, name + " as given"));
    for (unsigned round = 0; round < rounds; ++round) {
      // Each body member varied alone.
      if (example.body && example.body->kind == Value::kObject) {
        for (std::size_t m = 0; m < example.body->members.size(); ++m) {
          Example changed = example;
          changed.body->members[m].second = varied(example.body->members[m].second, context.rng);
          exercise.callOne(*function, requestFor(changed, name + ", body member " + example.body->members[m].first + " varied"));
        }
      }
      // Each query value varied alone.
      const std::size_t query = example.uri.find('?');
      if (query == std::string::npos) continue;
      std::size_t at = query + 1;
      // Walks the query part by part. Example: "?draft=true&x=1" gives "true" replaced by "true-n"
      // with "&x=1" kept, then "1" replaced by "1-n". A part without '=' is skipped, and a
      // trailing '&' yields one empty part before the loop ends.
      while (at <= example.uri.size()) {
        std::size_t end = example.uri.find('&', at);
        if (end == std::string::npos) end = example.uri.size();
        const std::size_t equals = example.uri.find('=', at);
        if (equals != std::string::npos && equals < end) {
          Example changed = example;
          const std::string key = example.uri.substr(at, equals - at);
          // Query values are always varied as texts, whatever they look like.
          const Value value = varied(Value::ofString(example.uri.substr(equals + 1, end - equals - 1)), context.rng);
          changed.uri = example.uri.substr(0, equals + 1) + value.text + example.uri.substr(end);
          exercise.callOne(*function, requestFor(changed, name + ", query value " + key + " varied"));
        }
        at = end + 1;
      }
    }
  }
  // The session is stopped before the closing checks, which look for what Stop must have cleaned
  // up.
  session.stop();
  for (const std::string& p : exercise.problems()) problems.push_back(p);
  for (const std::string& p : closingChecks(context, {&session})) problems.push_back(p);
  context.channel.metric("calls", exercise.calls());
  return TestResult::from(problems, std::to_string(examples.size()) + " examples: " + exercise.callSummary());
}

// Grows by 0.2 per step of s: s = 5 gives 2.0.
double exampleBudget(unsigned s) { return 1.0 + 0.2 * s; }

}  // namespace

void addExampleTests(std::vector<TestDefinition>& tests) {
  // Registers the example replay under the name calls.examples, with exampleBudget as its budget
  // function.
  tests.push_back({"calls.examples", 1,
                   "the author's example calls (--requests), as given and with each body member and query value varied",
                   exampleBudget, [](TestContext& c) { return replayExamples(c); }});
}

}  // namespace qor::validator
