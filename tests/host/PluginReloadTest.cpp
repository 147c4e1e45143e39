// Tests of qor_host --watch as a process: a plug-in whose library file is
// replaced (renamed over, overwritten in place, truncated) is reloaded, calls
// in flight finish on the old one, and a broken file leaves the host up.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "support/ChildProcess.h"

namespace qor::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ChildProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int portOf(const std::optional<std::string>& line) {
  if (!line) return 0;
  const std::size_t colon = line->rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(line->c_str() + colon + 1);
}

// The variant answering GET /echo/v1/echo, or "" when none does.
std::string variantOf(httplib::Client& client, const std::string& query = "") {
  const auto answer = client.Get("/echo/v1/echo" + query);
  if (!answer || answer->status != 200) return "";
  return json::parse(answer->body).value("variant", "");
}

// Waits up to five seconds for GET /echo/v1/echo to answer `variant`.
bool waitForVariant(httplib::Client& client, const std::string& variant) {
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    if (variantOf(client) == variant) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool waitForLog(ChildProcess& host, const std::string& text) {
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline) {
    if (host.errorText().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class PluginReload : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qor-reload-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    library_ = dir_ / "libqor_host_echo.so";
    fs::copy_file(QOR_ECHO_PLUGIN_PATH, library_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A build's way: written under another name, then renamed over the file.
  void renameOver(const fs::path& from) {
    const fs::path temporary = dir_ / "next.so";
    fs::copy_file(from, temporary, fs::copy_options::overwrite_existing);
    fs::rename(temporary, library_);
  }

  fs::path dir_;
  fs::path library_;
};

TEST_F(PluginReload, ReplacedLibraryIsServedAfterCallsInFlightAndBrokenOneIsSurvived) {
  ChildProcess host({QOR_HOST_PATH, "--port", "0", "--watch", "--watch-interval", "50",
                     "--plugin", library_.string()});
  const int port = portOf(host.readLine(10s));
  ASSERT_GT(port, 0) << host.errorText();
  httplib::Client client("127.0.0.1", port);
  ASSERT_EQ(variantOf(client), "A") << host.errorText();
  const auto firstRun = client.Get("/api");
  ASSERT_TRUE(firstRun);

  // A slow call is in flight when the file is replaced: it completes on the
  // old plug-in, and the new one answers only after it.
  auto slow = std::async(std::launch::async, [port] {
    httplib::Client own("127.0.0.1", port);
    const std::string variant = variantOf(own, "?sleep=1000");
    return std::make_pair(variant, Clock::now());
  });
  std::this_thread::sleep_for(300ms);  // the call has reached the plug-in
  renameOver(QOR_ECHO_PLUGIN_B_PATH);
  ASSERT_TRUE(waitForVariant(client, "B")) << host.errorText();
  const auto newServed = Clock::now();
  const auto [slowVariant, slowEnded] = slow.get();
  EXPECT_EQ(slowVariant, "A");
  EXPECT_TRUE(slowEnded <= newServed) << "the new plug-in answered before the call in flight ended";
  EXPECT_TRUE(waitForLog(host, "reloaded echo from " + library_.string())) << host.errorText();
  // The page reads the functions again when the run's identity changes.
  const auto secondRun = client.Get("/api");
  ASSERT_TRUE(secondRun);
  EXPECT_NE(secondRun->get_header_value("X-Qor-Host-Run"), firstRun->get_header_value("X-Qor-Host-Run"));
  EXPECT_EQ(json::parse(secondRun->body)["plugins"][0]["path"], library_.string());

  // Overwritten in place (the mapped library is a private copy, so this
  // cannot disturb the running plug-in).
  fs::copy_file(QOR_ECHO_PLUGIN_PATH, library_, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(waitForVariant(client, "A")) << host.errorText();

  // A truncated file: the host stays up, serves nothing for it and says why.
  {
    std::ifstream in(QOR_ECHO_PLUGIN_B_PATH, std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream out(library_, std::ios::binary | std::ios::trunc);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
  }
  ASSERT_TRUE(waitForLog(host, "Reload failed, nothing is served from " + library_.string()))
      << host.errorText();
  const auto gone = client.Get("/echo/v1/echo");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  const auto api = client.Get("/api");
  ASSERT_TRUE(api);
  EXPECT_EQ(json::parse(api->body)["plugins"], json::array());

  // The next change is tried again.
  renameOver(QOR_ECHO_PLUGIN_B_PATH);
  ASSERT_TRUE(waitForVariant(client, "B")) << host.errorText();

  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(10s), 0) << host.errorText();
  // Every generation was stopped: three by the reloads, the last at exit.
  std::size_t stops = 0;
  for (std::size_t at = 0; (at = host.errorText().find("| echo | echo stopped", at)) != std::string::npos; ++at)
    ++stops;
  EXPECT_EQ(stops, 4u) << host.errorText();
}

}  // namespace
}  // namespace qor::host
