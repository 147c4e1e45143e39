// The example plug-in (examples/greeter) in the host over loopback HTTP: its
// PUT with a path variable and a JSON body record, and the GET that reads
// what the PUT kept.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <string>

#include "support/ChildProcess.h"

namespace qor::host {
namespace {

using nlohmann::json;
using test::ChildProcess;
using namespace std::chrono_literals;

// Each test starts its own host process with the greeter plug-in and talks to it over loopback, so
// openings stored by one test are gone when the next begins.
class GreeterEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QOR_HOST_PATH, "--port", "0", "--plugin", QOR_GREETER_PATH});
    const std::optional<std::string> line = host_->readLine(10s);
    const std::size_t colon = line ? line->rfind(':') : std::string::npos;
    const int port = colon == std::string::npos ? 0 : std::atoi(line->c_str() + colon + 1);
    ASSERT_GT(port, 0) << host_->errorText();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port);
    client_->set_read_timeout(30, 0);
  }

  // An exit status of 0 alone is not enough. Error output that holds "runtime error" or
  // "Sanitizer" text also fails the test, even when the process exited cleanly after SIGTERM.
  void TearDown() override {
    if (!host_) return;
    host_->signal(SIGTERM);
    EXPECT_EQ(host_->wait(20s), 0) << host_->errorText();
    EXPECT_EQ(host_->errorText().find("runtime error"), std::string::npos) << host_->errorText();
    EXPECT_EQ(host_->errorText().find("Sanitizer"), std::string::npos) << host_->errorText();
  }

  // {status, body} of a PUT of `body` to the opening of `name`.
  std::pair<int, json> putOpening(const std::string& name, const std::string& body,
                                  const std::string& contentType = "application/json") {
    const auto response =
        client_->Put(("/qor-greeter/v1/openings/" + name).c_str(), body, contentType.c_str());
    // When the connection fails, the status is 0 and the body is null. A body that is not JSON
    // parses without throwing, to a discarded value.
    if (!response) return {0, nullptr};
    return {response->status, json::parse(response->body, nullptr, false)};
  }

  std::string greetingFor(const std::string& name) {
    const auto response = client_->Get(("/qor-greeter/v1/greeting?name=" + name).c_str());
    // A fixed placeholder string on any failure makes the EXPECT_EQ show a readable mismatch
    // instead of aborting.
    if (!response || response->status != 200) return "(no greeting)";
    return json::parse(response->body, nullptr, false).value("text", "(no text)");
  }

  std::unique_ptr<ChildProcess> host_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(GreeterEndToEndTest, OpeningFromTheBodyGreetsTheNameFromThePath) {
  // With no opening stored, the greeting falls back to "Hello".
  EXPECT_EQ(greetingFor("Ada"), "Hello, Ada.");
  const auto [status, body] = putOpening("Ada", R"({"text": "Welcome back"})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, json({{"text", "Welcome back"}}));
  EXPECT_EQ(greetingFor("Ada"), "Welcome back, Ada.");
  // The opening belongs to the name in the path only; other names keep the default.
  EXPECT_EQ(greetingFor("Bob"), "Hello, Bob.");

  // A second PUT for the same name replaces the first.
  EXPECT_EQ(putOpening("Ada", R"({"text": "Hi again"})").first, 200);
  EXPECT_EQ(greetingFor("Ada"), "Hi again, Ada.");
}

TEST_F(GreeterEndToEndTest, RefusedBodiesLeaveTheGreetingAlone) {
  struct Case {
    const char* what;
    std::string body;
    std::string contentType;
    std::string message;  // part of the answer's message
  };
  // Each refused body must answer 400 with a message that contains the given part. For "cut JSON"
  // the part is empty, which any message contains, so only the status is really checked.
  const Case cases[] = {
      {"no JSON content type", R"({"text": "Yo"})", "text/plain", "Unsupported body content type"},
      {"empty text", R"({"text": ""})", "application/json", "opening text"},
      {"text past 64 bytes", json({{"text", std::string(65, 'a')}}).dump(), "application/json", "opening text"},
      {"text of the wrong kind", R"({"text": 5})", "application/json", "text"},
      {"cut JSON", R"({"text": "Yo")", "application/json", ""},
  };
  for (const Case& c : cases) {
    const auto [status, body] = putOpening("Ada", c.body, c.contentType);
    EXPECT_EQ(status, 400) << c.what;
    EXPECT_NE(body.value("message", "").find(c.message), std::string::npos) << c.what << ": " << body;
  }
  // Ada still gets the default greeting, so none of the refused PUTs stored anything.
  EXPECT_EQ(greetingFor("Ada"), "Hello, Ada.");
}

TEST_F(GreeterEndToEndTest, KeepsTheMostRecentEightOpenings) {
  // Nine distinct names, n0 to n8, are stored in order. With room for eight, n0 is the one
  // dropped.
  for (int i = 0; i < 9; ++i) {
    const std::string name = "n" + std::to_string(i);
    ASSERT_EQ(putOpening(name, json({{"text", "Hey " + name}}).dump()).first, 200) << name;
  }
  EXPECT_EQ(greetingFor("n0"), "Hello, n0.");  // the least recently set went first
  EXPECT_EQ(greetingFor("n1"), "Hey n1, n1.");
  EXPECT_EQ(greetingFor("n8"), "Hey n8, n8.");
}

}  // namespace
}  // namespace qor::host
