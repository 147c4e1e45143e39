// The validator catches what it claims to: run as a program against plug-ins
// broken on purpose, the tests that match each fault fail (with a reason
// that names the fault) and the others pass; a sound plug-in passes.
#include "validator/ChildProcess.h"
#include "support/BuiltFile.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qor::validator {
namespace {

struct Outcome {
  int exitCode = -1;
  std::map<std::string, std::pair<std::string, std::string>> tests;  // name -> status, reason
  std::string output;
};

Outcome validate(const std::string& library, const std::vector<std::string>& options) {
  const std::string directory = makeTemporaryDirectory();
  const std::string json = directory + "/report.json", output = directory + "/output.txt";
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--seed", "11", "--json", json, built(library)});
  const ChildOutcome run = runChild(built(QOR_VALIDATE_PATH), args, output, 300);
  Outcome outcome;
  outcome.exitCode = run.exited ? run.exitCode : -1;
  outcome.output = readWholeFile(output);
  // The report is read with RapidJSON, not with anything of the validator's
  // or the framework's.
  rapidjson::Document report;
  report.Parse(readWholeFile(json).c_str());
  const auto text = [](const rapidjson::Value& test, const char* name) {
    const auto member = test.FindMember(name);
    return member != test.MemberEnd() && member->value.IsString() ? std::string(member->value.GetString())
                                                                  : std::string();
  };
  if (!report.HasParseError() && report.IsObject() && report.HasMember("tests") && report["tests"].IsArray()) {
    for (const rapidjson::Value& t : report["tests"].GetArray()) {
      if (t.IsObject()) outcome.tests[text(t, "name")] = {text(t, "status"), text(t, "reason")};
    }
  }
  removeTemporaryDirectory(directory, {json, output});
  return outcome;
}

#ifdef _WIN32
// Where 32-bit programs run under QEMU's emulator, Wine raises the null
// store as an illegal instruction.
constexpr const char* kCrashWord = "access violation|illegal instruction";
#else
// The signal, a sanitizer's report of it, or the undefined-behaviour check
// that stops the store first.
constexpr const char* kCrashWord = "SEGV|null pointer";
#endif

// Whether `reason` holds one of the '|'-separated words.
bool mentions(const std::string& reason, const std::string& words) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = words.find('|', at);
    if (reason.find(words.substr(at, bar == std::string::npos ? std::string::npos : bar - at)) != std::string::npos)
      return true;
    if (bar == std::string::npos) return false;
    at = bar + 1;
  }
}

TEST(ValidatorCatches, EachFaultFailsTheTestsThatLookForIt) {
  const struct {
    const char* library;
    std::vector<std::string> options;
    std::map<std::string, std::string> failing;  // test -> words its reason holds (one of "a|b")
    std::vector<std::string> passing;
  } rows[] = {
      {QOR_BROKEN_CRASH_PATH, {"--only", "load.handshake,calls.valid,calls.wrong-kinds"},
       {{"calls.valid", kCrashWord}, {"calls.wrong-kinds", kCrashWord}}, {"load.handshake"}},
      {QOR_BROKEN_LEAK_PATH, {"--only", "memory.calls,api.table"},
       {{"memory.calls", "memory in use grew"}}, {"api.table"}},
      {QOR_BROKEN_LATE_PATH, {"--only", "lifecycle.start-stop,api.table"},
       {{"lifecycle.start-stop", "Log was called after Stop returned"}}, {}},
      {QOR_BROKEN_RECORD_PATH, {"--only", "api.table,calls.valid,load.handshake"},
       {{"api.table", "is never closed"}, {"calls.valid", "the error flag is set without an error text"}},
       {"load.handshake"}},
      {QOR_BROKEN_HANG_PATH, {"--only", "calls.valid", "--time-scale", "0.03"}, {{"calls.valid", "timed out"}}, {}},
      {QOR_BROKEN_ORPHAN_PATH, {"--only", "lifecycle.start-stop"},
       {{"lifecycle.start-stop", "was called after Stop returned"}}, {}},
  };
  for (const auto& row : rows) {
    for (const bool inProcess : {false, true}) {
      SCOPED_TRACE(std::string(row.library) + (inProcess ? " --in-process" : ""));
      std::vector<std::string> options = row.options;
      if (inProcess) options.push_back("--in-process");
      const Outcome outcome = validate(row.library, options);
      if (inProcess && (row.library == std::string(QOR_BROKEN_CRASH_PATH) ||
                        row.library == std::string(QOR_BROKEN_HANG_PATH))) {
        // Nothing survives a crash or a hang in the run's own process: the
        // run ends at once, naming the test, with its own exit status.
        EXPECT_EQ(outcome.exitCode, 3) << outcome.output;
        // (A sanitizer build may stop the crash's null store with its report.)
        const char* line = row.library == std::string(QOR_BROKEN_CRASH_PATH)
                               ? "qor_validate: calls.valid crashed the process|qor_validate: calls.valid was stopped by a sanitizer report"
                               : "qor_validate: calls.valid did not end within";
        EXPECT_TRUE(mentions(outcome.output, line)) << outcome.output;
        EXPECT_EQ(outcome.output.find("calls.wrong-kinds"), std::string::npos) << "the run went on after the crash";
        continue;
      }
      EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
      for (const auto& [test, words] : row.failing) {
        ASSERT_EQ(outcome.tests.count(test), 1u) << test << "\n" << outcome.output;
        EXPECT_EQ(outcome.tests.at(test).first, "failed") << test;
        EXPECT_TRUE(mentions(outcome.tests.at(test).second, words)) << test << ": " << outcome.tests.at(test).second;
      }
      for (const std::string& test : row.passing) {
        ASSERT_EQ(outcome.tests.count(test), 1u) << test;
        EXPECT_EQ(outcome.tests.at(test).first, "passed") << test << ": " << outcome.tests.at(test).second;
      }
    }
  }
}

TEST(ValidatorCatches, ASoundPluginPassesAndALibraryWithoutTheExportDoesNot) {
  const Outcome greeter = validate(QOR_GREETER_PATH, {"--strictness", "2"});
  EXPECT_EQ(greeter.exitCode, 0) << greeter.output;
  EXPECT_GE(greeter.tests.size(), 20u);
  for (const auto& [test, result] : greeter.tests) EXPECT_NE(result.first, "failed") << test << ": " << result.second;

  // In one process, the same verdicts; only the tests that need the plug-in
  // to end the process are left out.
  const Outcome inProcess = validate(QOR_GREETER_PATH, {"--strictness", "2", "--in-process"});
  EXPECT_EQ(inProcess.exitCode, 0) << inProcess.output;
  EXPECT_EQ(inProcess.tests.size(), greeter.tests.size());
  for (const auto& [test, result] : inProcess.tests) {
    const bool endsProcess = test.rfind("load.refuses-", 0) == 0;
    ASSERT_EQ(greeter.tests.count(test), 1u) << test;
    EXPECT_EQ(result.first, endsProcess ? "skipped" : greeter.tests.at(test).first) << test << ": " << result.second;
  }

  const Outcome wrongName = validate(QOR_GREETER_PATH, {"--strictness", "1", "--export", "load_nothing"});
  EXPECT_EQ(wrongName.exitCode, 1);
  ASSERT_EQ(wrongName.tests.count("load.export"), 1u);
  EXPECT_NE(wrongName.tests.at("load.export").second.find("does not export load_nothing"), std::string::npos);
  // Nothing else can run without the entry point.
  EXPECT_EQ(wrongName.tests.at("api.table").first, "skipped");
}

// --verbose lists, under each test's line, every call it made with the status
// and the answer: as many lines as the test counted calls, the error texts
// and values the plug-in gave.
TEST(ValidatorCatches, VerboseListsEveryCallWithItsAnswer) {
  const std::vector<std::string> only = {"--strictness", "2", "--only", "calls.valid,calls.missing-arguments"};
  std::vector<std::string> verbose = only;
  verbose.push_back("--verbose");
  const Outcome listed = validate(QOR_GREETER_PATH, verbose);
  ASSERT_EQ(listed.exitCode, 0) << listed.output;

  std::map<std::string, std::vector<std::string>> calls;  // test -> its call lines
  std::map<std::string, int> counted;                     // test -> "N calls" of its line
  std::string current;
  std::size_t at = 0;
  while (at < listed.output.size()) {
    std::size_t end = listed.output.find('\n', at);
    if (end == std::string::npos) end = listed.output.size();
    const std::string line = listed.output.substr(at, end - at);
    at = end + 1;
    if (line.rfind("PASS  ", 0) == 0) {
      const std::size_t nameEnd = line.find(' ', 6);
      current = line.substr(6, nameEnd - 6);
      const std::size_t s = line.find(" s  ");
      counted[current] = s == std::string::npos ? -1 : std::atoi(line.c_str() + s + 4);
    } else if (line.rfind("        ", 0) == 0 && !current.empty()) {
      calls[current].push_back(line.substr(8));
    }
  }
  for (const char* test : {"calls.valid", "calls.missing-arguments"}) {
    ASSERT_GT(counted[test], 0) << test << "\n" << listed.output;
    EXPECT_EQ(static_cast<int>(calls[test].size()), counted[test]) << test << "\n" << listed.output;
    for (const std::string& call : calls[test]) {
      EXPECT_TRUE(call.rfind("GET /qor-greeter/v1/greeting", 0) == 0 || call.rfind("PUT /qor-greeter/v1/openings/", 0) == 0)
          << call;
      EXPECT_TRUE(call.find(" -> ") != std::string::npos &&
                  (call.find(", value: ") != std::string::npos || call.find(", error: ") != std::string::npos))
          << call;
    }
  }
  // A call left without its name or opening is refused by the greeter's own
  // check, with the status it set.
  bool refused = false;
  for (const std::string& call : calls["calls.missing-arguments"])
    refused = refused || call.find("-> 400, error: Whom should I greet? Give a name.") != std::string::npos ||
              call.find("-> 400, error: Give an opening text of 1 to 64 bytes.") != std::string::npos;
  EXPECT_TRUE(refused) << listed.output;

  const Outcome quiet = validate(QOR_GREETER_PATH, only);
  EXPECT_EQ(quiet.output.find("\n        GET "), std::string::npos) << quiet.output;
}

// --requests: the author's calls are replayed in order as given (the PUT's
// opening reaches the GET's greeting), then varied; a call no route of the
// plug-in takes fails the test and names it; without the file the test is
// skipped.
TEST(ValidatorCatches, ExampleCallsAreReplayedAndVaried) {
  const std::string directory = makeTemporaryDirectory();
  const std::string good = directory + "/good.json", stray = directory + "/stray.json";
  std::ofstream(good) << R"([{"method": "PUT", "uri": "/qor-greeter/v1/openings/${WHO}", "body": {"text": "Welcome back"}},
                             {"method": "GET", "uri": "/qor-greeter/v1/greeting?name=${WHO}&tone=Friendly"}])";
  std::ofstream(stray) << R"({"requests": [{"method": "DELETE", "uri": "/qor-greeter/v1/openings/Ada"}]})";

  const Outcome replayed = validate(QOR_GREETER_PATH, {"--only", "calls.examples", "--verbose", "--var", "WHO=Ada",
                                                       "--requests", good});
  ASSERT_EQ(replayed.tests.count("calls.examples"), 1u) << replayed.output;
  EXPECT_EQ(replayed.tests.at("calls.examples").first, "passed") << replayed.output;
  EXPECT_NE(replayed.output.find("PUT /qor-greeter/v1/openings/Ada (example 1 as given) body 23 bytes application/json "
                                 "-> no status, value: {\"text\":\"Welcome back\"}"),
            std::string::npos)
      << replayed.output;
  EXPECT_NE(replayed.output.find("(example 1, body member text varied)"), std::string::npos) << replayed.output;
  EXPECT_NE(replayed.output.find("(example 2, query value tone varied)"), std::string::npos) << replayed.output;
  // The greeting as given follows the last opening the PUTs set.
  EXPECT_NE(replayed.output.find("(example 2 as given) -> no status, value: {\"count\":1,\"text\":\"Welcome back-"),
            std::string::npos)
      << replayed.output;

  const Outcome unmatched = validate(QOR_GREETER_PATH, {"--only", "calls.examples", "--requests", stray});
  EXPECT_EQ(unmatched.exitCode, 1) << unmatched.output;
  ASSERT_EQ(unmatched.tests.count("calls.examples"), 1u) << unmatched.output;
  EXPECT_EQ(unmatched.tests.at("calls.examples").first, "failed");
  EXPECT_NE(unmatched.tests.at("calls.examples").second.find("example 1: no function of the plug-in takes DELETE "
                                                             "/qor-greeter/v1/openings/Ada"),
            std::string::npos)
      << unmatched.tests.at("calls.examples").second;

  const Outcome without = validate(QOR_GREETER_PATH, {"--only", "calls.examples"});
  ASSERT_EQ(without.tests.count("calls.examples"), 1u) << without.output;
  EXPECT_EQ(without.tests.at("calls.examples").first, "skipped");
  removeTemporaryDirectory(directory, {good, stray});
}

}  // namespace
}  // namespace qor::validator
