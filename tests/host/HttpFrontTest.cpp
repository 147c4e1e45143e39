// Tests of the host's HTTP front over loopback, with the small test plug-in.
#include "host/HttpFront.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "host/HostCore.h"
#include "host/WebAssets.h"
#include "support/EventStreamReader.h"

namespace qor::host {
namespace {

using nlohmann::json;

// Runs the host core in this process with the echo plug-in, and an HttpFront bound to a loopback
// port and served from its own thread.
class HttpFrontClientTest : public ::testing::Test {
 protected:
  // Scenes are opaque JSON to the front; ServesHelpRecordsAndScenes expects /scenes to give back
  // exactly this value.
  inline static const json kScenes = json::parse(R"([
    {"name": "Log out", "steps": [{"method": "DELETE", "uri": "/qor-login/v1/session"}]}
  ])");

  // Order matters: the plug-in is loaded and started before the front binds. The front binds to
  // port 0 and the port it returns is kept. Scenes are set before run starts on the thread, so the
  // first request already sees them.
  void SetUp() override {
    const LoadResult loaded = core_.load(QOR_ECHO_PLUGIN_PATH);
    ASSERT_NE(loaded.plugin, nullptr) << loaded.error;
    ASSERT_TRUE(core_.start(*loaded.plugin));
    port_ = front_.bind("127.0.0.1", 0);
    ASSERT_GT(port_, 0);
    front_.setScenes(kScenes);
    thread_ = std::thread([this] { front_.run(); });
    http_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    http_->set_read_timeout(5, 0);
  }
  // The front is stopped first so that run returns and the thread can be joined; only then are the
  // plug-ins stopped.
  void TearDown() override {
    front_.stop();
    if (thread_.joinable()) thread_.join();
    core_.stopAll();
  }

  // Members are built in declaration order, and core_ takes log_ while front_ takes core_, so this
  // order must be kept.
  HostLog log_{nullptr};
  HostCore core_{HostOptions{}, log_};
  HttpFront front_{core_};
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> http_;
};

TEST_F(HttpFrontClientTest, ServesPluginFunctionsWithStatusAndErrorText) {
  httplib::Headers headers = {{"X-Echo", "hello"}};
  // The query is the URL-encoded form of ["A"]; the echo plug-in is expected to see it unchanged.
  const auto ok = http_->Get("/echo/v1/echo?types=%5B%22A%22%5D", headers);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");
  const json body = json::parse(ok->body);
  EXPECT_EQ(body["uri"], "/echo/v1/echo?types=%5B%22A%22%5D");  // raw, query included
  EXPECT_EQ(body["header"], "hello");                            // names lower-cased

  // fail=1 makes the echo plug-in fail with status 418. The front turns that into its JSON error
  // with httpStatus and message.
  const auto failed = http_->Get("/echo/v1/echo?fail=1");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 418);
  EXPECT_EQ(json::parse(failed->body),
            json({{"httpStatus", 418}, {"message", "Echo failure requested"}}));

  // A path that no plug-in function matches answers 404 in the same JSON error shape.
  const auto unknown = http_->Get("/nothing/here");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(json::parse(unknown->body)["message"], "Not found");
}

// Steps run in order on one resource. The first PUT creates it (201) and the second updates it
// (200). GET then reads {"a":2}. DELETE removes it, after which GET and DELETE both answer 404. A
// body that is not JSON is refused with 400.
TEST_F(HttpFrontClientTest, ResourceApiSetsReadsAndDeletes) {
  const struct {
    const char* method;
    const char* body;
    int status;
    const char* eventType;
  } steps[] = {
      {"PUT", R"({"a":1})", 201, "Create"}, {"PUT", R"({"a":2})", 200, "Update"},
      {"GET", "", 200, nullptr},            {"DELETE", "", 200, "Delete"},
      {"GET", "", 404, nullptr},            {"DELETE", "", 404, nullptr},
      {"PUT", "not json", 400, nullptr},
  };
  for (const auto& step : steps) {
    httplib::Request request;
    request.method = step.method;
    request.path = "/resources/echo/v1/input";
    request.body = step.body;
    request.set_header("Content-Type", "application/json");
    const auto response = http_->send(request);
    ASSERT_TRUE(response) << step.method;
    EXPECT_EQ(response->status, step.status) << step.method << " " << step.body;
    const json body = json::parse(response->body, nullptr, false);
    if (step.eventType != nullptr) {
      EXPECT_EQ(body["eventType"], step.eventType);
      // The event's uri is the resource path without the "/resources" prefix.
      EXPECT_EQ(body["uri"], "/echo/v1/input");
    }
    if (std::string(step.method) == "GET" && step.status == 200) {
      EXPECT_EQ(body, json({{"a", 2}}));
    }
  }
  // The store is also what plug-ins read through the core.
  http_->Put("/resources/qor-login/v1/session", R"({"state":"SUCCEEDED"})", "application/json");
  // A plain GET of the plug-in path is answered from the same store that the /resources PUT wrote
  // to.
  const auto read = http_->Get("/qor-login/v1/session");
  ASSERT_TRUE(read);
  EXPECT_EQ(json::parse(read->body), json({{"state", "SUCCEEDED"}}));
  const auto all = http_->Get("/resources");
  ASSERT_TRUE(all);
  // GET /resources answers one object keyed by each stored uri.
  EXPECT_TRUE(json::parse(all->body).contains("/qor-login/v1/session"));
}

// Bodies the host cannot take answer JSON that says why, whatever their
// content type: curl's -d sends application/x-www-form-urlencoded, which the
// HTTP library otherwise caps at 8 KiB with an empty 413.
TEST_F(HttpFrontClientTest, BadBodiesAnswerJsonErrors) {
  // 5000 levels of nesting is far past the limit, and 1025 levels is already refused, which pins
  // the limit below that.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const std::string justTooDeep = std::string(1025, '[') + std::string(1025, ']');
  // With its quotes this body is 9002 bytes, past the 8 KiB cap named above, so it shows
  // form-typed bodies are taken whole.
  const std::string longText = "\"" + std::string(9000, 'a') + "\"";
  const char* form = "application/x-www-form-urlencoded";
  const struct {
    const char* method;
    const char* path;
    // A reference into the strings above, which outlive the table.
    const std::string& body;
    const char* contentType;
    int status;
    const char* message;  // null: a success
  } rows[] = {
      {"PUT", "/resources/deep", deep, form, 400, "value is nested too deeply"},
      {"PUT", "/resources/deep", deep, "application/json", 400, "value is nested too deeply"},
      {"PUT", "/resources/deep", justTooDeep, "application/json", 400, "value is nested too deeply"},
      {"PUT", "/resources/long", longText, form, 201, nullptr},
      {"POST", "/nothing/here", longText, form, 404, "Not found"},
      {"PROPFIND", "/resources/long", longText, "application/json", 400, "Bad request"},
  };
  for (const auto& row : rows) {
    // A fresh client for each row keeps a connection closed after an error answer from affecting
    // the next row.
    httplib::Client client("127.0.0.1", port_);
    httplib::Request request;
    request.method = row.method;
    request.path = row.path;
    request.body = row.body;
    request.set_header("Content-Type", row.contentType);
    const auto response = client.send(request);
    ASSERT_TRUE(response) << row.method << " " << row.path;
    EXPECT_EQ(response->status, row.status) << row.method << " " << row.contentType;
    EXPECT_EQ(response->get_header_value("Content-Type"), "application/json");
    const json body = json::parse(response->body, nullptr, false);
    if (row.message != nullptr) {
      EXPECT_EQ(body, json({{"httpStatus", row.status}, {"message", row.message}})) << response->body;
    } else {
      EXPECT_TRUE(body.is_object() && body.value("eventType", "") == "Create") << response->body;
    }
  }
  // The form-typed body was stored exactly as it was sent.
  EXPECT_EQ(http_->Get("/resources/long")->body, longText);
}

TEST_F(HttpFrontClientTest, BodiesOverTheLimitAnswer413NamingIt) {
  // The 413 message must contain the limit written in decimal.
  const std::string limit = std::to_string(HttpFront::kMaxBodyBytes);
  auto expectTooLarge = [&](const httplib::Result& response) {
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 413);
    const json body = json::parse(response->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << response->body;
    EXPECT_EQ(body["httpStatus"], 413) << response->body;
    EXPECT_NE(body["message"].get<std::string>().find(limit), std::string::npos) << response->body;
  };
  // One byte over the limit.
  const std::string big(HttpFront::kMaxBodyBytes + 1, ' ');
  {
    httplib::Client client("127.0.0.1", port_);
    expectTooLarge(client.Put("/resources/big", big, "application/json"));
  }
  {
    httplib::Client client("127.0.0.1", port_);
    expectTooLarge(client.Post("/echo/v1/echo", big, "application/x-www-form-urlencoded"));
  }
  {
    // Without a length (chunked), the limit holds as the body arrives.
    httplib::Client client("127.0.0.1", port_);
    // With no length given, the content provider sends the body chunked, in 1 MiB chunks. After k
    // chunks, sent is k × 1048576; once that exceeds the limit the sink is closed, so the front
    // must refuse the body partway through rather than wait for a length.
    std::size_t sent = 0;
    expectTooLarge(client.Put(
        "/resources/big",
        [&](std::size_t, httplib::DataSink& sink) {
          const std::string chunk(1 << 20, ' ');
          if (sent > HttpFront::kMaxBodyBytes) {
            sink.done();
            return true;
          }
          sent += chunk.size();
          return sink.write(chunk.data(), chunk.size());
        },
        "application/json"));
  }
  // Nothing was stored, and the front still serves.
  EXPECT_EQ(http_->Get("/resources/big")->status, 404);
  // A small PUT still creates, so the refused bodies did not leave the front unusable.
  EXPECT_EQ(http_->Put("/resources/small", "[1]", "application/json")->status, 201);
}

// functions[1] is the function with a path variable, which keeps its {id} template in the
// description.
TEST_F(HttpFrontClientTest, DescribesTheLoadedApi) {
  const auto response = http_->Get("/api");
  ASSERT_TRUE(response);
  const json api = json::parse(response->body);
  EXPECT_EQ(api["core"]["version"], "18.0.0");
  ASSERT_EQ(api["plugins"].size(), 1u);
  EXPECT_EQ(api["plugins"][0]["name"], "echo");
  EXPECT_EQ(api["plugins"][0]["api"]["functions"][1]["uri"], "/echo/v1/items/{id}");
  EXPECT_EQ(api["plugins"][0]["api"]["events"][0]["name"], "OnEchoEvent");
}

// The reader thread collects /events text under the mutex. Its callback returns false once done is
// set, which ends the read on the next chunk that arrives.
TEST_F(HttpFrontClientTest, EventStreamCarriesPluginEvents) {
  std::mutex mutex;
  std::string received;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", port_);
    stream.set_read_timeout(5, 0);
    stream.Get("/events", [&](const char* data, std::size_t size) {
      std::lock_guard lock(mutex);
      received.append(data, size);
      return !done.load();
    });
  });
  // Polls the collected text up to 300 times, 10 ms apart, so a wait gives up after about 3 s.
  auto seen = [&](const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mutex);
        if (received.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // The ": stream open" comment line shows the subscription is in place, so the PUT below cannot
  // publish before the reader listens.
  ASSERT_TRUE(seen(": stream open"));
  http_->Put("/resources/echo/v1/input", R"({"x":"y"})", "application/json");
  // On /events each event uses its own name as the event field. The data holds the name, the
  // plug-in's payload and the source plug-in, and a blank line ends it.
  EXPECT_TRUE(seen("event: OnEchoEvent\ndata: {\"name\":\"OnEchoEvent\",\"payload\":{\"data\":{\"x\":\"y\"},"
                   "\"eventType\":\"Create\",\"uri\":\"/echo/v1/input\"},\"source\":\"echo\"}\n\n"));
  // The same PUT also publishes an event named after the uri, with slashes turned into
  // underscores: /echo/v1/input gives OnJsonApiEvent_echo_v1_input.
  EXPECT_TRUE(seen("event: OnJsonApiEvent_echo_v1_input\n"));
  done = true;
  // One more event ends the reader's wait at once.
  http_->Put("/resources/echo/v1/other", "{}", "application/json");
  reader.join();
}

// /logs answers an array of the kept lines; the echo plug-in wrote "echo started" at level ALWAYS
// when it started.
TEST_F(HttpFrontClientTest, LogsShowPluginLines) {
  const auto response = http_->Get("/logs");
  ASSERT_TRUE(response);
  const json lines = json::parse(response->body);
  bool found = false;
  for (const json& line : lines)
    found |= line["source"] == "echo" && line["message"] == "echo started" && line["level"] == "ALWAYS";
  EXPECT_TRUE(found) << lines;
}

TEST_F(HttpFrontClientTest, LogStreamSendsTheKeptLinesThenNewOnes) {
  test::EventStreamReader stream(port_, "/logs/stream");
  // The kept line arrives before the ": stream open" marker, so kept lines are sent first.
  EXPECT_TRUE(stream.waitFor(R"("message":"echo started","source":"echo")")) << stream.text();
  EXPECT_TRUE(stream.waitFor(": stream open"));
  // A line written straight to the host log after the stream opened must reach the open stream.
  log_.write(CORE_LOG_WARN, "host", "a line after the stream opened");
  EXPECT_TRUE(stream.waitFor("event: log\ndata: {\"level\":\"WARN\",\"message\":\"a line after the "
                             "stream opened\",\"source\":\"host\","))
      << stream.text();
  front_.stop();  // ends the stream before the reader is destroyed
}

// A known path asked with a method it does not take answers 405 and says
// which methods it takes; unknown paths stay 404 and functions answer as
// before. Every answer names the host's run.
TEST_F(HttpFrontClientTest, WrongMethodOnAKnownPathAnswers405WithAllow) {
  // The run id is 16 characters long. The same id comes back in the X-Qor-Host-Run header of every
  // answer checked below.
  const auto api = http_->Get("/api");
  ASSERT_TRUE(api);
  const std::string run = json::parse(api->body)["host"]["run"];
  EXPECT_EQ(run.size(), 16u);
  EXPECT_EQ(api->get_header_value("X-Qor-Host-Run"), run);
  // Fixed paths take only GET, and a stored resource path takes GET, PUT and DELETE. Function
  // paths take their declared method, matched with path variables filled in and the query ignored
  // (items/7?x=1). OPTIONS is refused like any other method a path lacks.
  const struct {
    const char* method;
    const char* path;
    int status;
    const char* allow;  // null: no Allow header
  } cases[] = {
      {"POST", "/api", 405, "GET"},
      {"DELETE", "/events", 405, "GET"},
      {"PUT", "/logs/stream", 405, "GET"},
      {"POST", "/ui/main.js", 405, "GET"},
      {"POST", "/resources/echo/v1/input", 405, "GET, PUT, DELETE"},
      {"PATCH", "/resources", 405, "GET"},
      {"POST", "/echo/v1/echo", 405, "GET"},
      {"DELETE", "/echo/v1/items/7?x=1", 405, "GET"},
      {"OPTIONS", "/echo/v1/echo", 405, "GET"},
      {"POST", "/nothing/here", 404, nullptr},
      {"GET", "/echo/v1/items/7", 200, nullptr},
  };
  for (const auto& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    // Only the methods that carry a body get one, so a body cannot be the cause of the status.
    if (std::string(c.method) != "GET" && std::string(c.method) != "OPTIONS") {
      request.body = "{}";
      request.set_header("Content-Type", "application/json");
    }
    const auto response = http_->send(request);
    ASSERT_TRUE(response) << c.method << " " << c.path;
    EXPECT_EQ(response->status, c.status) << c.method << " " << c.path << ": " << response->body;
    EXPECT_EQ(response->has_header("Allow"), c.allow != nullptr) << c.method << " " << c.path;
    if (c.allow != nullptr) {
      EXPECT_EQ(response->get_header_value("Allow"), c.allow) << c.method << " " << c.path;
      const json body = json::parse(response->body);
      EXPECT_EQ(body["httpStatus"], 405);
      // The 405 message repeats the Allow list.
      EXPECT_NE(body["message"].get<std::string>().find(c.allow), std::string::npos) << body;
    }
    EXPECT_EQ(response->get_header_value("X-Qor-Host-Run"), run) << c.method << " " << c.path;
  }
  // The plug-in's own failure answers unchanged.
  const auto failed = http_->Get("/echo/v1/echo?fail=1");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 418);
  EXPECT_FALSE(failed->has_header("Allow"));
}

// GET /stream: the run's identity first, then the kept log lines, then new
// log lines and events, all on one connection.
TEST_F(HttpFrontClientTest, CombinedStreamSaysHelloThenCarriesLogAndEvents) {
  // The run id is read from /api so the hello event can be compared against it.
  const std::string run = json::parse(http_->Get("/api")->body)["host"]["run"];
  test::EventStreamReader stream(port_, "/stream");
  ASSERT_TRUE(stream.waitFor(": stream open")) << stream.text();
  const std::string opening = stream.text();
  // rfind with position 0 is a prefix test: the stream must begin with the hello event for this
  // run.
  EXPECT_EQ(opening.rfind("event: hello\ndata: {\"run\":\"" + run + "\",\"startedMs\":", 0), 0u) << opening;
  EXPECT_NE(opening.find(R"("message":"echo started","source":"echo")"), std::string::npos) << opening;
  http_->Put("/resources/echo/v1/input", R"({"x":"y"})", "application/json");
  // On the combined stream every event comes as "event: event", unlike /events, where the event's
  // own name is used.
  EXPECT_TRUE(stream.waitFor("event: event\ndata: {\"name\":\"OnEchoEvent\",\"payload\":{\"data\":{\"x\":\"y\"},"
                             "\"eventType\":\"Create\",\"uri\":\"/echo/v1/input\"},\"source\":\"echo\"}\n\n"))
      << stream.text();
  log_.write(CORE_LOG_WARN, "host", "a line after the stream opened");
  EXPECT_TRUE(stream.waitFor("event: log\ndata: {\"level\":\"WARN\",\"message\":\"a line after the stream opened\""))
      << stream.text();
  front_.stop();  // ends the stream before the reader is destroyed
}

// The metrics count calls by function and status, time them, and count
// events and stream clients.
TEST_F(HttpFrontClientTest, MetricsCountCallsEventsAndStreams) {
  // Finds a series at the start of a line, followed by a space, and parses the number after it, or
  // -1 when the series is absent. For "\nfoo 3", series "foo" sits at the newline, and the text
  // parsed starts at at + 3 + 2, which is "3".
  auto value = [](const std::string& text, const std::string& series) -> long {
    const std::size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::stol(text.substr(at + series.size() + 2));
  };
  const std::string ok = R"(qor_host_function_calls_total{plugin="echo",function="GetEchoV1Echo",status="200"})";
  const std::string failed = R"(qor_host_function_calls_total{plugin="echo",function="GetEchoV1Echo",status="418"})";
  const std::string count = R"(qor_host_function_duration_seconds_count{plugin="echo",function="GetEchoV1Echo"})";
  const std::string inf =
      R"(qor_host_function_duration_seconds_bucket{plugin="echo",function="GetEchoV1Echo",le="+Inf"})";
  const std::string events = R"(qor_host_events_published_total{source="host"})";
  const auto before = http_->Get("/metrics");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // Before any function call, the success series does not appear at all.
  EXPECT_EQ(value(before->body, ok), -1);
  // Three successes and one 418 make four timed calls, so both the count and the +Inf bucket read
  // 4.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(http_->Get("/echo/v1/echo")->status, 200);
  ASSERT_EQ(http_->Get("/echo/v1/echo?fail=1")->status, 418);
  ASSERT_EQ(http_->Get("/api")->status, 200);  // not a function: not counted
  // This one PUT publishes the two events counted below.
  http_->Put("/resources/echo/v1/input", "{}", "application/json");
  // One open combined stream makes one stream client and one event subscription.
  test::EventStreamReader stream(port_, "/stream");
  ASSERT_TRUE(stream.waitFor(": stream open"));
  const std::string after = http_->Get("/metrics")->body;
  EXPECT_EQ(value(after, ok), 3) << after;
  EXPECT_EQ(value(after, failed), 1) << after;
  EXPECT_EQ(value(after, count), 4) << after;
  EXPECT_EQ(value(after, inf), 4) << after;
  EXPECT_EQ(value(after, events), 2) << after;  // under its own name and OnJsonApiEvent
  EXPECT_EQ(value(after, R"(qor_host_stream_clients{stream="combined"})"), 1) << after;
  EXPECT_EQ(value(after, "qor_host_event_subscriptions"), 1) << after;
  EXPECT_NE(after.find("qor_host_info{run=\"" + core_.runId() + "\"} 1\n"), std::string::npos);
  // Buckets never fall as their bounds rise.
  long previous = 0;
  // Bounds are formatted with %g to match their labels, for example 0.005 as "0.005". previous
  // starts at 0, so the first bucket must not be negative.
  for (const double bound : HostMetrics::kLatencyBounds) {
    char le[32];
    std::snprintf(le, sizeof le, "%g", bound);
    const long n = value(after, R"(qor_host_function_duration_seconds_bucket{plugin="echo",function="GetEchoV1Echo",le=")" +
                                    std::string(le) + "\"}");
    EXPECT_GE(n, previous) << le;
    previous = n;
  }
  // Ends the open stream before the reader is destroyed.
  front_.stop();
}

// The OpenAPI document lists the functions with their path variables and
// the host's error answer.
TEST_F(HttpFrontClientTest, OpenApiDocumentListsTheFunctions) {
  // The path variable id becomes a required string path parameter, and every operation's default
  // answer refers to the HostError schema.
  const auto response = http_->Get("/openapi.json");
  ASSERT_TRUE(response);
  const json document = json::parse(response->body);
  EXPECT_EQ(document["openapi"], "3.1.0");
  EXPECT_EQ(document["paths"]["/echo/v1/echo"]["get"]["operationId"], "GetEchoV1Echo");
  const json& items = document["paths"]["/echo/v1/items/{id}"]["get"];
  EXPECT_EQ(items["operationId"], "GetEchoV1ItemsById");
  EXPECT_EQ(items["parameters"][0], json({{"name", "id"}, {"in", "path"}, {"required", true},
                                          {"schema", {{"type", "string"}}}}));
  EXPECT_EQ(items["responses"]["default"]["content"]["application/json"]["schema"]["$ref"],
            "#/components/schemas/HostError");
  EXPECT_EQ(document["components"]["schemas"]["HostError"]["required"], json({"httpStatus", "message"}));
}

TEST_F(HttpFrontClientTest, ServesHelpRecordsAndScenes) {
  // The help records give each plug-in's functions in order and each event's type as type plus
  // elementType.
  const auto help = http_->Get("/api/help");
  ASSERT_TRUE(help);
  const json records = json::parse(help->body);
  ASSERT_EQ(records["plugins"].size(), 1u);
  EXPECT_EQ(records["plugins"][0]["name"], "echo");
  const json& functions = records["plugins"][0]["help"]["functions"];
  ASSERT_EQ(functions.size(), 2u);
  EXPECT_EQ(functions[1]["name"], "GetEchoV1ItemsById");
  EXPECT_EQ(records["plugins"][0]["help"]["events"][0]["type"],
            json({{"type", "object"}, {"elementType", ""}}));

  const auto scenes = http_->Get("/scenes");
  ASSERT_TRUE(scenes);
  EXPECT_EQ(json::parse(scenes->body), kScenes);
}

// The page is compiled in: "/" is host/web/index.html as it is in the
// sources, and every file it refers to under ui/ is served with its type.
TEST_F(HttpFrontClientTest, ServesThePageAndTheFilesItUses) {
  // The page is compared byte for byte with the source file.
  std::ifstream in(std::string(QOR_WEB_DIR) + "/index.html", std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  const auto page = http_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, source.str());

  // Captures every src or href value that begins with ui/. Each is fetched, and its type must
  // follow its extension: .js for JavaScript, anything else for CSS.
  const std::regex reference(R"re((?:src|href)="(ui/[^"]+)")re");
  int files = 0;
  for (auto it = std::sregex_iterator(page->body.begin(), page->body.end(), reference);
       it != std::sregex_iterator(); ++it, ++files) {
    const std::string path = "/" + (*it)[1].str();
    const auto file = http_->Get(path.c_str());
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
    EXPECT_FALSE(file->body.empty()) << path;
    const std::string type = file->get_header_value("Content-Type");
    EXPECT_EQ(type, path.ends_with(".js") ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8")
        << path;
  }
  // The page must refer to at least two files.
  EXPECT_GE(files, 2);
  // An unknown file under /ui/ answers the same JSON 404 as other unknown paths.
  const auto missing = http_->Get("/ui/missing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(json::parse(missing->body)["message"], "Not found");
}

// The page's scripts are ES modules that import one another from the same
// folder: every file of host/web is served as it is in the sources with its
// extension's type, index.html loads its scripts as modules, and every other
// script is imported by a served one through a relative path (so none is
// fetched from elsewhere, and none is left out of the embedded files).
TEST_F(HttpFrontClientTest, ServesEveryFileOfThePageAndEveryModuleItImports) {
  // A file in the folder with any other extension fails the ASSERT_NE below.
  const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                    {".js", "text/javascript; charset=utf-8"},
                                                    {".css", "text/css; charset=utf-8"}};
  std::map<std::string, std::string> sources;  // file name -> text
  for (const auto& entry : std::filesystem::directory_iterator(QOR_WEB_DIR)) {
    const std::string name = entry.path().filename().string();
    // index.html is served at "/", and every other file under /ui/ by its name.
    const std::string path = name == "index.html" ? "/" : "/ui/" + name;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream source;
    source << in.rdbuf();
    const auto file = http_->Get(path.c_str());
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->status, 200) << path;
    EXPECT_EQ(file->body, source.str()) << path;
    const auto type = types.find(entry.path().extension().string());
    ASSERT_NE(type, types.end()) << path;
    EXPECT_EQ(file->get_header_value("Content-Type"), type->second) << path;
    sources[name] = source.str();
  }
  // Every source file was served, and the embedded count matches the folder's file count.
  EXPECT_EQ(sources.size(), webAssetCount());

  const std::string& page = sources["index.html"];
  const std::regex script(R"re(<script([^>]*)>)re");
  // Each script tag must consist of exactly a module type and a ui/ source, with nothing else.
  const std::regex entryModule(R"re(^ type="module" src="ui/([\w.-]+\.js)"$)re");
  std::set<std::string> loaded;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), script); it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[1].str();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(attributes, match, entryModule)) << "<script" << attributes << ">";
    loaded.insert(match[1].str());
  }
  EXPECT_FALSE(loaded.empty());
  // Matches an import statement at the start of a line and captures the quoted target. Each target
  // must start with "./" and name a file of the folder.
  const std::regex import(R"re((?:^|\n)import\s[^;]*?\sfrom\s+['"]([^'"]+)['"])re");
  for (const auto& [name, text] : sources) {
    if (!name.ends_with(".js")) continue;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), import); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1].str();
      ASSERT_TRUE(target.starts_with("./")) << name << " imports " << target;
      EXPECT_TRUE(sources.contains(target.substr(2))) << name << " imports " << target;
      loaded.insert(target.substr(2));
    }
  }
  // Every script must be reachable, either loaded by the page or imported by some script.
  for (const auto& [name, text] : sources) {
    if (name.ends_with(".js")) {
      EXPECT_TRUE(loaded.contains(name)) << name << " is neither loaded nor imported";
    }
  }
}

TEST(FrontAnswer, ConvertsCoreResponses) {
  CoreResponse ok{};
  // An unsigned value of 5 becomes the JSON text "5" with status 200.
  ok.body.kind = CORE_VALUE_UNSIGNED;
  ok.body.u.u64 = 5;
  FrontAnswer answer = answerFromCoreResponse(ok);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "5");

  char error[] = "Unknown argument 'x' for 'GetA'.";
  CoreResponse failed{};
  failed.error = error;
  failed.hasError = 1;
  answer = answerFromCoreResponse(failed);
  EXPECT_EQ(answer.status, 400);  // an error without a status is the caller's
  EXPECT_EQ(json::parse(answer.body)["message"], error);
  failed.status = 700;  // not an HTTP status
  EXPECT_EQ(answerFromCoreResponse(failed).status, 400);
  // A valid HTTP status on an error is kept as it is.
  failed.status = 500;
  EXPECT_EQ(answerFromCoreResponse(failed).status, 500);
}

// A two-chunk stream that the front reads fully and closes.
struct TwoChunks {
  int reads = 0;
  bool closed = false;
  static uint8_t QOR_CDECL read(void* self, char* buffer, uint32_t* size, uint8_t* more) {
    auto* stream = static_cast<TwoChunks*>(self);
    // The post-increment makes the first call see 0.
    const char* chunk = stream->reads++ == 0 ? "[1," : "2]";
    std::memcpy(buffer, chunk, std::strlen(chunk));
    *size = static_cast<uint32_t>(std::strlen(chunk));
    *more = stream->reads < 2 ? 1 : 0;
    // Returning 1 reports a successful read.
    return 1;
  }
  static void QOR_CDECL close(void* self) { static_cast<TwoChunks*>(self)->closed = true; }
};

TEST(FrontAnswer, ReadsStreamedBodies) {
  TwoChunks stream;
  CoreResponse response{};
  response.read = &TwoChunks::read;
  response.close = &TwoChunks::close;
  response.stream = &stream;
  // The front must join the chunks in order, stop reading once more is 0, and close the stream
  // after.
  const FrontAnswer answer = answerFromCoreResponse(response);
  EXPECT_EQ(answer.body, "[1,2]");
  EXPECT_EQ(stream.reads, 2);
  EXPECT_TRUE(stream.closed);
}

}  // namespace
}  // namespace qor::host
