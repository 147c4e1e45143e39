// InProcessGuard: what stands in for a test's own process when every test
// runs in the validator's (--in-process). Nothing can survive a plug-in that
// crashes or hangs the process it shares, so the guard makes that end the
// run at once, with one line that names the test that was running and the
// exit status kExitCutShort: a crash (a signal on POSIX, an unhandled
// exception on Windows), an abort, an exit() called while a test runs, and a
// test still running past its time limit.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qor::validator {

class InProcessGuard {
 public:
  // The run ended early: a test crashed, ended or hung the process.
  static constexpr int kExitCutShort = 3;

  // Installs the crash handlers and starts the watchdog. One guard per
  // process.
  InProcessGuard();
  // Stops the watchdog; the handlers stay (they report nothing between tests
  // but the crash itself).
  ~InProcessGuard();
  InProcessGuard(const InProcessGuard&) = delete;
  InProcessGuard& operator=(const InProcessGuard&) = delete;

  // A test starts: `test` is named if the process ends before end(), and the
  // run is ended when it takes more than `limitSeconds`.
  void begin(const std::string& test, double limitSeconds);
  void end();

 private:
  void watch();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool quit_ = false;
  unsigned generation_ = 0;
  double limitSeconds_ = 0;
  std::thread watchdog_;
};

}  // namespace qor::validator
