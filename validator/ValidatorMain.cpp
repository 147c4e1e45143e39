// qor_validate: plays a demanding core against a plug-in library, each test
// in a process of its own (or all in this one, --in-process), and reports
// what passed, failed or was skipped.
//
//   qor_validate [--strictness 1-10] [--seed N] [--only TEST[,TEST...]]
//                [--json FILE] [--export NAME] [--core-version X.Y.Z]
//                [--jobs N] [--time-scale F] [--soak-seconds N]
//                [--resources FILE] [--var NAME=VALUE]... [--in-process]
//                [--list] [--version] <plug-in library>
//
// Exit status: 0 when no test failed, 1 when one did, 2 for a usage error,
// 3 when an in-process run was cut short by a crash, an exit or a hang.
#include "validator/ChildProcess.h"
#include "validator/InProcessGuard.h"
#include "validator/Report.h"
#include "validator/TestCatalog.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qor::validator {
namespace {

// Returned by runParent when any test failed; kExitUsage is returned for a bad command line, and
// by runParent for an empty selection, an unreadable resource file or no temporary directory.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Sanitized and emulated builds run slower; their time limits stretch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kBuildTimeScale = 3;
#elif defined(_WIN32)
constexpr double kBuildTimeScale = 2;
#else
// The build's factor seeds run.timeScale, and --time-scale multiplies it. A child is handed the
// user's part only (runOne divides by this factor) and multiplies it back itself: a sanitized
// build with --time-scale 2 gives 6 in the parent and again 6 in the child.
constexpr double kBuildTimeScale = 1;
#endif

// The parsed command line. `run` goes to every test; childTest and resultFile are set only by
// --child and --result, which runOne passes to each test process and usage does not list.
struct Options {
  RunOptions run;
  std::vector<std::string> only;
  std::string json;
  unsigned jobs = 1;
  bool list = false;
  bool version = false;
  bool seedGiven = false;
  bool inProcess = false;
  std::string childTest;
  std::string resultFile;
};

// Printed to stderr whenever parseOptions gives nothing, --help included; main then exits with
// kExitUsage.
void usage() {
  std::fprintf(stderr,
               "usage: qor_validate [options] <plug-in library>\n"
               "  --strictness N      1 (quick) to 10 (soak); default 5\n"
               "  --seed N            repeat a run: the same seed makes the same inputs\n"
               "  --only LIST         run only these tests or groups (comma-separated: calls,load.handshake)\n"
               "  --json FILE         write the results as JSON\n"
               "  --verbose, -v       list every call each test made, with its status and answer\n"
               "  --requests FILE     example calls (JSON) that calls.examples replays and varies\n"
               "  --export NAME       the entry point (default: load_ and the library's base name)\n"
               "  --core-version V    the core version announced in the handshake (default %d.%d.%d)\n"
               "  --jobs N            tests run at once (default 1)\n"
               "  --time-scale F      stretch every time limit by F\n"
               "  --soak-seconds N    length of the soak (default 180)\n"
               "  --resources FILE    resources the core holds (JSON: URI to value, or a host\n"
               "                      scenario's \"resources\"); other URIs are \"Not found\"\n"
               "  --var NAME=VALUE    replaces ${NAME} in the resource file\n"
               "  --in-process        run every test in this process, one after another, for\n"
               "                      hosts that start processes slowly; a crash or hang ends\n"
               "                      the run (exit status 3) and tests that expect the\n"
               "                      plug-in to end the process are skipped\n"
               "  --list              list the tests with the strictness that adds them\n"
               "  --version           print the validator's version\n",
               CORE_API_VERSION_MAJOR, CORE_API_VERSION_MINOR, CORE_API_VERSION_PATCH);
}

// Accepts only a whole decimal string no larger than `max`: "10" with max 10 passes, while "11",
// "7x", "" and overflowing text fail. The leading '-' is refused because strtoull would otherwise
// turn "-1" into a huge value. `out` is written only on success.
bool parseUnsigned(const char* text, unsigned long long max, unsigned long long& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > max || text[0] == '-') return false;
  out = value;
  return true;
}

bool parseVersion(const std::string& text, std::uint32_t out[3]) {
  unsigned long long parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.', at);
    const std::string piece = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (!parseUnsigned(piece.c_str(), 0xFFFFFFFFull, parts[i])) return false;
    if (dot == std::string::npos) {
      if (i != 2) return false;
      break;
    }
    at = dot + 1;
    if (i == 2) return false;
  }
  for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint32_t>(parts[i]);
  return true;
}

// Any bad or missing value ends parsing with nothing, so main prints the usage. Options may come
// in any order and before or after the library.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  o.run.timeScale = kBuildTimeScale;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing `i`, so the loop does not read it again as an
    // option; at the end of argv it gives nullptr, which every caller rejects.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    unsigned long long n = 0;
    if (arg == "--strictness") {
      if (!parseUnsigned(value(), 10, n) || n < 1) return std::nullopt;
      o.run.strictness = static_cast<unsigned>(n);
    } else if (arg == "--seed") {
      // Any 64-bit value is allowed; seedGiven keeps the clock-based seed below from replacing it,
      // even when the seed given is 0.
      if (!parseUnsigned(value(), ~0ull, n)) return std::nullopt;
      o.run.seed = n;
      o.seedGiven = true;
    } else if (arg == "--only") {
      // Splits on commas and strips a trailing '*' and then a '.', so "calls.*,load.handshake"
      // gives "calls" and "load.handshake". Empty pieces from ",," or a trailing comma are
      // dropped. Repeated --only options add to the list.
      const char* list = value();
      if (list == nullptr) return std::nullopt;
      std::string text = list;
      std::size_t at = 0;
      // `<=` lets a final empty piece after a trailing comma be read and dropped before the loop
      // breaks on the missing comma.
      while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        std::string name = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!name.empty() && name.back() == '*') name.pop_back();
        if (!name.empty() && name.back() == '.') name.pop_back();
        if (!name.empty()) o.only.push_back(name);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    } else if (arg == "--json") {
      const char* file = value();
      if (file == nullptr) return std::nullopt;
      o.json = file;
    } else if (arg == "--export") {
      const char* name = value();
      if (name == nullptr) return std::nullopt;
      o.run.exportName = name;
    } else if (arg == "--core-version") {
      const char* text = value();
      if (text == nullptr || !parseVersion(text, o.run.coreVersion)) return std::nullopt;
    } else if (arg == "--jobs") {
      if (!parseUnsigned(value(), 64, n) || n < 1) return std::nullopt;
      o.jobs = static_cast<unsigned>(n);
    } else if (arg == "--time-scale") {
      const char* text = value();
      if (text == nullptr) return std::nullopt;
      // atof gives 0 for text it cannot read, and the range check rejects that; the negated form
      // also rejects NaN.
      const double scale = std::atof(text);
      if (!(scale > 0 && scale <= 100)) return std::nullopt;
      o.run.timeScale = kBuildTimeScale * scale;
    } else if (arg == "--soak-seconds") {
      if (!parseUnsigned(value(), 86400, n) || n < 1) return std::nullopt;
      o.run.soakSeconds = static_cast<unsigned>(n);
    } else if (arg == "--resources") {
      const char* file = value();
      if (file == nullptr) return std::nullopt;
      o.run.resourcesFile = file;
    } else if (arg == "--var") {
      const char* text = value();
      // Splits at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets A to an empty value;
      // "=x" and a text with no '=' are rejected.
      const char* equals = text != nullptr ? std::strchr(text, '=') : nullptr;
      if (equals == nullptr || equals == text) return std::nullopt;
      o.run.variables.emplace_back(std::string(text, equals), std::string(equals + 1));
    } else if (arg == "--in-process") {
      o.inProcess = true;
    } else if (arg == "--requests") {
      const char* file = value();
      if (file == nullptr) return std::nullopt;
      o.run.requestsFile = file;
    } else if (arg == "--verbose" || arg == "-v") {
      o.run.verbose = true;
    } else if (arg == "--list") {
      o.list = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--child") {
      const char* name = value();
      if (name == nullptr) return std::nullopt;
      o.childTest = name;
    } else if (arg == "--result") {
      const char* file = value();
      if (file == nullptr) return std::nullopt;
      o.resultFile = file;
    } else if (arg == "--help" || arg == "-h") {
      return std::nullopt;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "qor_validate: unknown option %s\n", arg.c_str());
      return std::nullopt;
    } else {
      positional.push_back(arg);
    }
  }
  // Listing and printing the version need no library, so the positional check is skipped for them.
  if (o.list || o.version) return o;
  if (positional.size() != 1) return std::nullopt;
  // An explicit --jobs 1 is still accepted with --in-process.
  if (o.inProcess && o.jobs > 1) {
    std::fprintf(stderr, "qor_validate: --in-process runs one test at a time; --jobs does not apply\n");
    return std::nullopt;
  }
  o.run.library = positional.front();
  // Without --seed, the clock picks the seed; taking it modulo 10^9 keeps it to at most nine
  // digits, short enough to retype with --seed. runOne passes it to every child, so all tests of a
  // run share it.
  if (!o.seedGiven) {
    o.run.seed = static_cast<unsigned long long>(
                     std::chrono::system_clock::now().time_since_epoch().count()) % 1000000000ull;
  }
  return o;
}

// Without --only, the strictness decides: a test is run when its level is at most the strictness.
// With --only, the level is ignored and a name matches exactly or as a dotted prefix, so "load"
// picks "load.export" but not "loader".
bool selected(const Options& o, const TestDefinition& test) {
  if (o.only.empty()) return test.level <= o.run.strictness;
  for (const std::string& name : o.only)
    if (test.name == name || test.name.rfind(name + ".", 0) == 0) return true;
  return false;
}

// ---- The test process ----------------------------------------------------------------

// Runs one test and writes its result; its context (and with it every plug-in
// session the test opened) is gone before the result is written.
void runTest(const RunOptions& options, const TestDefinition& test, ResultChannel& channel) {
  TestResult result;
  {
    TestContext context(options, test.name, channel);
    result = test.run(context);
  }
  channel.result(result);
}

// The test process's side. An unknown test name is reported as a failure through the result file;
// the exit status is 0 either way, since the parent reads the outcome from that file.
int runChildTest(const Options& o) {
  endProcessOnCrash();
  const TestDefinition* test = nullptr;
  // If several tests carried the same name, the last one would be taken.
  for (const TestDefinition& t : testCatalog())
    if (t.name == o.childTest) test = &t;
  ResultChannel channel(o.resultFile);
  if (test == nullptr) {
    channel.result(TestResult::failed("no test is named " + o.childTest));
    return 0;
  }
  runTest(o.run, *test, channel);
  return 0;
}

// ---- The parent ----------------------------------------------------------------------------

// The lines of a test process's output that say most about how it ended:
// sanitizer summaries and reports, assertion texts; else its last lines.
std::string excerpt(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    at = end + 1;
  }
  static constexpr const char* kKeys[] = {"SUMMARY:", "ERROR: AddressSanitizer", "WARNING: ThreadSanitizer",
                                          "runtime error:", "ERROR: LeakSanitizer", "Assertion", "not compatible",
                                          "terminate called", "what():"};
  std::string picked;
  // For each key in order, the first line containing it that is not already in the text is added.
  // One line may match several keys, and the containment check keeps it from being added twice.
  for (const char* key : kKeys) {
    for (const std::string& line : lines) {
      if (line.find(key) == std::string::npos) continue;
      if (picked.find(line) != std::string::npos) continue;
      picked += (picked.empty() ? "" : " | ") + line;
      break;
    }
    // Checked only after a key is done, so the text can pass 200 characters by one line; the cut
    // to 400 below bounds it.
    if (picked.size() > 200) break;
  }
  // When no key matched, the last two non-blank lines are used, or one if there is only one.
  if (picked.empty()) {
    for (std::size_t i = lines.size() > 2 ? lines.size() - 2 : 0; i < lines.size(); ++i)
      picked += (picked.empty() ? "" : " | ") + lines[i];
  }
  if (picked.size() > 400) picked = picked.substr(0, 400) + "...";
  return picked;
}

// Seconds a test may take before it counts as hung.
double timeLimit(const Options& o, const TestDefinition& test) {
  // The soak's limit follows its length: with the default 180 seconds, 60 + 1.5 * 180 = 330
  // seconds, times the time scale. Other tests get 20 seconds plus 4 per unit of budget at this
  // strictness; a budget of 10 gives 60 seconds, or 180 on a sanitized build.
  if (test.name == "soak") return (60 + 1.5 * (o.run.soakSeconds != 0 ? o.run.soakSeconds : 180)) * o.run.timeScale;
  return (20 + 4 * test.budget(o.run.strictness)) * o.run.timeScale;
}

TestRecord readRecord(const TestDefinition& test, const std::string& resultFile, const ChildOutcome& outcome,
                      const std::string& output);

TestRecord runOne(const Options& o, const TestDefinition& test, const std::string& self, const std::string& directory,
                  std::size_t index, std::vector<std::string>& files, std::mutex& filesMutex) {
  // Files are named by the test's index, which is unique per run, so parallel workers never share
  // a file. They are registered under the lock so removeTemporaryDirectory can delete them
  // afterwards.
  const std::string base = directory + "/" + std::to_string(index);
  const std::string resultFile = base + ".result", outputFile = base + ".output";
  {
    std::lock_guard lock(filesMutex);
    files.push_back(resultFile);
    files.push_back(outputFile);
  }
  // Rebuilds the command line for the child so it parses the same RunOptions. The time scale is
  // divided by the build factor because the child's parseOptions multiplies it back.
  std::vector<std::string> args = {"--child", test.name, "--result", resultFile,
                                   "--strictness", std::to_string(o.run.strictness),
                                   "--seed", std::to_string(o.run.seed),
                                   "--time-scale", std::to_string(o.run.timeScale / kBuildTimeScale),
                                   "--core-version", std::to_string(o.run.coreVersion[0]) + "." +
                                       std::to_string(o.run.coreVersion[1]) + "." + std::to_string(o.run.coreVersion[2])};
  if (!o.run.exportName.empty()) args.insert(args.end(), {"--export", o.run.exportName});
  if (o.run.soakSeconds != 0) args.insert(args.end(), {"--soak-seconds", std::to_string(o.run.soakSeconds)});
  if (!o.run.resourcesFile.empty()) args.insert(args.end(), {"--resources", o.run.resourcesFile});
  for (const auto& [name, value] : o.run.variables) args.insert(args.end(), {"--var", name + "=" + value});
  if (o.run.verbose) args.push_back("--verbose");
  if (!o.run.requestsFile.empty()) args.insert(args.end(), {"--requests", o.run.requestsFile});
  args.push_back(o.run.library);
  const ChildOutcome outcome = runChild(self, args, outputFile, timeLimit(o, test));
  return readRecord(test, resultFile, outcome, readWholeFile(outputFile));
}

// The record of a test from the lines it wrote to `resultFile`, how its
// process ended and what it printed.
TestRecord readRecord(const TestDefinition& test, const std::string& resultFile, const ChildOutcome& outcome,
                      const std::string& output) {
  TestRecord record;
  record.name = test.name;
  record.level = test.level;
  record.seconds = outcome.seconds;
  bool haveResult = false, expectEnd = false;
  std::string lastStep, resultStatus, resultReason;
  const std::string lines = readWholeFile(resultFile);
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    at = end + 1;
    const std::size_t space = line.find(' ');
    const std::string tag = line.substr(0, space);
    const std::string text = space == std::string::npos ? std::string() : line.substr(space + 1);
    // At most 100 notes are kept per test.
    if (tag == "@@note") {
      if (record.notes.size() < 100) record.notes.push_back(text);
    } else if (tag == "@@call") {
      record.calls.push_back(text);
    } else if (tag == "@@metric") {
      // The number follows the last space, so a metric name may itself contain spaces.
      const std::size_t cut = text.rfind(' ');
      if (cut != std::string::npos) record.metrics[text.substr(0, cut)] = std::atof(text.c_str() + cut + 1);
    } else if (tag == "@@step") {
      lastStep = text;
    } else if (tag == "@@expect-end") {
      expectEnd = true;
      lastStep = text;
    } else if (tag == "@@result") {
      haveResult = true;
      const std::size_t cut = text.find(' ');
      resultStatus = text.substr(0, cut);
      resultReason = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    }
  }
  const std::string said = excerpt(output);
  if (haveResult) {
    // Any status word other than "passed" or "skipped" counts as a failure.
    record.status = resultStatus == "passed" ? TestRecord::kPassed
                    : resultStatus == "skipped" ? TestRecord::kSkipped
                                                : TestRecord::kFailed;
    record.reason = resultReason;
    // A result followed by an unclean end still fails: a pass or skip becomes a failure that says
    // what happened, and a failure gets the end appended.
    if (!outcome.clean()) {
      if (record.status != TestRecord::kFailed) {
        record.status = TestRecord::kFailed;
        record.reason = "the test " + resultStatus + ", but then the process " + outcome.describe() +
                        (said.empty() ? "" : ": " + said);
      } else {
        record.reason += "; then the process " + outcome.describe();
      }
    }
  } else if (expectEnd && outcome.started && !outcome.timedOut && !outcome.clean()) {
    record.status = TestRecord::kPassed;
    record.reason = "the plug-in ended the process (" + outcome.describe() + ")" + (said.empty() ? "" : ": " + said);
  } else {
    record.status = TestRecord::kFailed;
    record.reason = outcome.describe() + (lastStep.empty() ? "" : " while " + lastStep) + (said.empty() ? "" : ": " + said);
  }
  // Only failed tests keep their output, and only its last 8000 characters.
  if (record.status == TestRecord::kFailed) record.output = output.size() > 8000 ? output.substr(output.size() - 8000) : output;
  return record;
}

// Runs a test in this process: its lines go to a result file as a child's
// would, and the guard ends the run if it crashes, exits or hangs. The
// plug-in sessions it opened are stopped when its context goes, and the
// core and library stay (a stray thread of the plug-in finds them).
TestRecord runHere(const Options& o, const TestDefinition& test, InProcessGuard& guard, const std::string& directory,
                   std::size_t index, std::vector<std::string>& files, std::mutex& filesMutex) {
  const std::string resultFile = directory + "/" + std::to_string(index) + ".result";
  {
    std::lock_guard lock(filesMutex);
    files.push_back(resultFile);
  }
  ChildOutcome outcome;
  outcome.started = outcome.exited = true;
  const auto begin = std::chrono::steady_clock::now();
  guard.begin(test.name, timeLimit(o, test));
  {
    // The channel's scope ends before guard.end and before readRecord reads the file back.
    ResultChannel channel(resultFile);
    runTest(o.run, test, channel);
  }
  guard.end();
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return readRecord(test, resultFile, outcome, {});
}

// Tests are claimed by the workers, but their lines are printed in catalog order.
int runParent(const Options& o, const char* argv0) {
  const std::string self = currentProgramPath(argv0);
  std::vector<const TestDefinition*> tests;
  for (const TestDefinition& t : testCatalog())
    if (selected(o, t)) tests.push_back(&t);
  if (tests.empty()) {
    std::fprintf(stderr, "qor_validate: no test matches the selection\n");
    return kExitUsage;
  }
  // The resource file is read once here only to check it, so a bad file stops the run as a usage
  // error; the values read are discarded, and each test reads the file itself through RunOptions.
  if (!o.run.resourcesFile.empty()) {
    std::vector<std::pair<std::string, Value>> resources;
    std::string error;
    if (!readResourceFile(o.run, resources, error)) {
      std::fprintf(stderr, "qor_validate: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  const std::string directory = makeTemporaryDirectory();
  if (directory.empty()) {
    std::fprintf(stderr, "qor_validate: cannot make a temporary directory\n");
    return kExitUsage;
  }
  RunSummary summary;
  summary.library = o.run.library;
  summary.strictness = o.run.strictness;
  summary.seed = o.run.seed;
  summary.coreVersion = std::to_string(o.run.coreVersion[0]) + "." + std::to_string(o.run.coreVersion[1]) + "." +
                        std::to_string(o.run.coreVersion[2]);
  summary.tests.resize(tests.size());
  std::vector<bool> done(tests.size(), false);
  std::vector<std::string> files;
  std::mutex mutex, filesMutex;
  std::condition_variable finished;
  // The shared counter hands each worker the next unclaimed index, so every test is claimed once.
  std::atomic<std::size_t> next{0};
  // Set once load.export fails; tests claimed after that are skipped, while tests other workers
  // already started run to the end.
  std::atomic<bool> unloadable{false};
  std::optional<InProcessGuard> guard;
  if (o.inProcess) guard.emplace();
  const auto begin = std::chrono::steady_clock::now();

  auto worker = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= tests.size()) return;
      const TestDefinition& test = *tests[i];
      const auto skipped = [&](std::string reason) {
        TestRecord record;
        record.name = test.name;
        record.level = test.level;
        record.status = TestRecord::kSkipped;
        record.reason = std::move(reason);
        return record;
      };
      TestRecord record;
      if (unloadable.load() && test.name != "load.export") {
        record = skipped("the library does not load (see load.export)");
      } else if (o.inProcess && test.endsProcess) {
        record = skipped("expects the plug-in to end the process: runs only in a process of its own (without --in-process)");
      } else {
        record = o.inProcess ? runHere(o, test, *guard, directory, i, files, filesMutex)
                             : runOne(o, test, self, directory, i, files, filesMutex);
        if (test.name == "load.export" && record.status == TestRecord::kFailed) unloadable.store(true);
      }
      // The record and its done flag are set under the lock that the printing loop waits on.
      std::lock_guard lock(mutex);
      summary.tests[i] = std::move(record);
      done[i] = true;
      finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  // At least one worker is started even if jobs were 0.
  for (unsigned j = 0; j < std::max(1u, o.jobs); ++j) workers.emplace_back(worker);
  // Lines appear in catalog order, as soon as every earlier test is done.
  for (std::size_t shown = 0; shown < tests.size(); ++shown) {
    std::unique_lock lock(mutex);
    // Waits for this test alone, so a slow early test holds back the lines of later tests that
    // have finished.
    finished.wait(lock, [&] { return done[shown]; });
    std::printf("%s\n", testLine(summary.tests[shown]).c_str());
    // The calls a test reported are printed indented under its line.
    for (const std::string& call : summary.tests[shown].calls) std::printf("        %s\n", call.c_str());
    std::fflush(stdout);
  }
  // The printing loop has shown every test, but the workers are joined before the files they
  // registered are removed.
  for (std::thread& w : workers) w.join();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  removeTemporaryDirectory(directory, files);
  std::printf("%s\n", summaryLine(summary).c_str());
  if (!o.json.empty()) {
    std::ofstream out(o.json, std::ios::binary);
    out << toJsonReport(summary);
    // A JSON file that cannot be written is reported, but the exit status stays the same.
    if (!out) std::fprintf(stderr, "qor_validate: cannot write %s\n", o.json.c_str());
  }
  // Skipped tests do not fail the run; only a failed test gives kExitFailed.
  return summary.count(TestRecord::kFailed) == 0 ? 0 : kExitFailed;
}

int listTests() {
  // Level right-aligned in two columns, name padded to 28, then the summary.
  for (const TestDefinition& t : testCatalog()) std::printf("%2u  %-28s %s\n", t.level, t.name.c_str(), t.summary.c_str());
  return 0;
}

}  // namespace
}  // namespace qor::validator

// Parse errors and --help come first, then --version, --list and child mode, each before any
// parent work; argv[0] is passed only when the system supplied it.
int main(int argc, char** argv) {
  using namespace qor::validator;
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) {
    usage();
    return kExitUsage;
  }
  if (options->version) {
    std::printf("qor_validate %s\n", QOR_VERSION);
    return 0;
  }
  if (options->list) return listTests();
  if (!options->childTest.empty()) return runChildTest(*options);
  return runParent(*options, argc > 0 ? argv[0] : nullptr);
}
