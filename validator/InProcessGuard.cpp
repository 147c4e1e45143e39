// InProcessGuard: the crash handlers, the exit hook and the watchdog of an
// in-process run.
#include "validator/InProcessGuard.h"

#include "validator/ChildProcess.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#endif

namespace qor::validator {
namespace {

// The running test's name, kept in a fixed buffer: a signal handler may read
// it, so it is never reallocated. Empty between tests.
char gTestName[160];
std::atomic<bool> gTestRunning{false};
std::atomic<bool> gEnding{false};

// Writes without the C library's buffers or locks (the crashed thread may
// hold them).
void writeRaw(const char* text) {
#ifdef _WIN32
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
#else
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) break;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
#endif
}

// Appends `text` to `line` (of `capacity` bytes) and keeps it terminated.
void append(char* line, std::size_t capacity, const char* text) {
  const std::size_t used = std::strlen(line);
  std::size_t i = 0;
  while (text[i] != '\0' && used + i + 1 < capacity) {
    line[used + i] = text[i];
    ++i;
  }
  line[used + i] = '\0';
}

void appendNumber(char* line, std::size_t capacity, unsigned long long value, unsigned base) {
  char digits[24];
  int n = 0;
  do {
    const unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
    value /= base;
  } while (value != 0 && n < 23);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  append(line, capacity, text);
}

// "qor_validate: calls.valid crashed the process (signal 11, SIGSEGV); the
// in-process run stops here" (or "... the process crashed between tests"),
// then ends the process with kExitCutShort. Only one thread gets to say it.
[[noreturn]] void endRun(const char* what, const char* detail) {
  if (!gEnding.exchange(true)) {
    char line[768] = "qor_validate: ";
    if (gTestRunning.load()) {
      append(line, sizeof line, gTestName);
      append(line, sizeof line, " ");
      append(line, sizeof line, what);
    } else {
      append(line, sizeof line, "the process ended between tests");
    }
    append(line, sizeof line, detail);
    append(line, sizeof line, "; the in-process run stops here\n");
    writeRaw(line);
  }
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), InProcessGuard::kExitCutShort);
#endif
  std::_Exit(InProcessGuard::kExitCutShort);
}

#ifdef _WIN32
// "qor_greeter.dll+0x1A2B3": the module holding `address` and the offset from
// its load address, which addr2line takes once the module's preferred image
// base is added; the bare address where no module holds it.
void appendAddress(char* line, std::size_t capacity, const void* address) {
  HMODULE module = nullptr;
  char path[MAX_PATH] = "";
  if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module) &&
      ::GetModuleFileNameA(module, path, sizeof path) != 0) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
      if (*c == '\\' || *c == '/') name = c + 1;
    append(line, capacity, name);
    append(line, capacity, "+0x");
    appendNumber(line, capacity, reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module), 16);
    return;
  }
  append(line, capacity, "0x");
  appendNumber(line, capacity, reinterpret_cast<std::uintptr_t>(address), 16);
}

LONG WINAPI onException(EXCEPTION_POINTERS* info) {
  const auto code = static_cast<std::uint32_t>(info->ExceptionRecord->ExceptionCode);
  char detail[MAX_PATH + 96] = " (exception 0x";
  appendNumber(detail, sizeof detail, code, 16);
  if (const char* name = exceptionName(code)) {
    append(detail, sizeof detail, ", ");
    append(detail, sizeof detail, name);
  }
  append(detail, sizeof detail, ") at ");
  appendAddress(detail, sizeof detail, info->ExceptionRecord->ExceptionAddress);
  endRun("crashed the process", detail);
}
#endif

void onSignal(int signal) {
  char detail[96] = " (signal ";
  appendNumber(detail, sizeof detail, static_cast<unsigned>(signal), 10);
#ifndef _WIN32
  if (const char* name = signalName(signal)) {
    append(detail, sizeof detail, ", ");
    append(detail, sizeof detail, name);
  }
#else
  if (signal == SIGABRT) append(detail, sizeof detail, ", abort");
#endif
  append(detail, sizeof detail, ")");
  endRun("crashed the process", detail);
}

#ifndef _WIN32
// Only during a test: a leak report at exit belongs to no test, and the
// sanitizer's own exit status says it.
void onSanitizerDeath() {
  if (gTestRunning.load()) endRun("was stopped by a sanitizer report", " (above)");
}
#endif

#ifndef _WIN32
// A sanitizer's report ends the process with _exit, past the handlers and the
// exit hook; each sanitizer runtime loaded (GCC loads the address and the
// undefined-behaviour runtimes as two libraries, each with its own list)
// calls onSanitizerDeath first.
void watchSanitizerDeaths() {
  using SetDeathCallback = void (*)(void (*)(void));
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const char* name = info->dlpi_name;
        if (name == nullptr || std::strstr(name, "san.so") == nullptr) return 0;
        if (void* library = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
          if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(library, "__sanitizer_set_death_callback")))
            set(&onSanitizerDeath);
          dlclose(library);
        }
        return 0;
      },
      nullptr);
  // Runtimes linked into the program itself (clang's).
  if (auto set = reinterpret_cast<SetDeathCallback>(dlsym(RTLD_DEFAULT, "__sanitizer_set_death_callback")))
    set(&onSanitizerDeath);
}
#endif

// exit() called by the plug-in (or anything else) while a test runs: the run
// cannot go on, and a status of 0 must not pass for success.
void onExit() {
  if (gTestRunning.load()) endRun("ended the process", " (exit() was called)");
}

void installHandlers() {
#ifdef _WIN32
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  ::SetUnhandledExceptionFilter(&onException);
  std::signal(SIGABRT, &onSignal);
#else
  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  // Runs on the crashed thread; a stack overflow needs an alternate stack,
  // which only that thread could have set up, so it ends the process plainly.
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) sigaction(signal, &action, nullptr);
  watchSanitizerDeaths();
#endif
  std::atexit(&onExit);
}

}  // namespace

InProcessGuard::InProcessGuard() {
  installHandlers();
  watchdog_ = std::thread([this] { watch(); });
}

InProcessGuard::~InProcessGuard() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  watchdog_.join();
}

void InProcessGuard::begin(const std::string& test, double limitSeconds) {
  std::lock_guard lock(mutex_);
  std::snprintf(gTestName, sizeof gTestName, "%s", test.c_str());
  gTestRunning.store(true);
  limitSeconds_ = limitSeconds;
  ++generation_;
  changed_.notify_all();
}

void InProcessGuard::end() {
  std::lock_guard lock(mutex_);
  gTestRunning.store(false);
  ++generation_;
  changed_.notify_all();
}

void InProcessGuard::watch() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!gTestRunning.load()) {
      changed_.wait(lock);
      continue;
    }
    const unsigned generation = generation_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds_);
    const bool moved = changed_.wait_until(lock, deadline, [&] { return quit_ || generation_ != generation; });
    if (moved) continue;
    char detail[48] = " within ";
    appendNumber(detail, sizeof detail, static_cast<unsigned long long>(limitSeconds_ + 0.5), 10);
    append(detail, sizeof detail, " s");
    endRun("did not end", detail);
  }
}

}  // namespace qor::validator
