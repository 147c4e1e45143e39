// qor_host: loads plug-in libraries as the platform's core does and serves
// them over HTTP on loopback until SIGINT or SIGTERM.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/CommandLine.h"
#include "host/HostCore.h"
#include "host/HttpFront.h"
#include "host/Scenario.h"

namespace {

using namespace qor::host;

// Also printed in the usage text. With --port 0 the bound port can differ from this, and main
// prints the bound one.
constexpr int kDefaultPort = 8470;

void usage(std::FILE* out) {
  std::fprintf(out,
               "usage: qor_host [--plugin PATH]... [--scenario FILE] [--var NAME=VALUE]...\n"
               "                [--port N] [--bind ADDRESS] [--core-version X.Y.Z]\n"
               "                [--event-threads N] [--watch [--watch-interval MS]]\n"
               "                [--quiet] [--version]\n"
               "  --plugin PATH       plug-in library to load (repeatable), entered through\n"
               "                      load_ and its base name (libqor_x.so: load_qor_x)\n"
               "  --watch             reload a plug-in when its library file changes\n"
               "  --watch-interval MS how often the files are looked at (default 500)\n"
               "  --scenario FILE     initial resources (the \"resources\" object)\n"
               "  --var NAME=VALUE    fills ${NAME} in the scenario's strings\n"
               "  --port N            HTTP port on the bind address (default %d; 0 picks one)\n"
               "  --bind ADDRESS      HTTP address (default 127.0.0.1)\n"
               "  --core-version V    core API version announced in the handshake (18.0.0)\n"
               "  --event-threads N   event delivery threads (default 4)\n"
               "  --quiet             keep log lines for GET /logs only\n"
               "  --version           print the host's version\n",
               kDefaultPort);
}

// Prints the message on stderr with the program's prefix and hands back the exit code, so each
// error path is a single `return fail(...)`.
int fail(int code, const std::string& message) {
  std::fprintf(stderr, "qor_host: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before HostCore, the HTTP front and the server thread are created; the stop signals are
  // collected at the end of main by waitForStopSignal.
  blockStopSignals();
  std::vector<std::string> pluginPaths;
  std::string scenarioPath;
  std::map<std::string, std::string> vars;
  std::string address = "127.0.0.1";
  int port = kDefaultPort;
  HostOptions options;
  bool quiet = false;

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and advances i so the loop skips it; at the
    // last argument it yields null, e.g. `qor_host --port` exits with "--port needs a value".
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    // Help and version end the program as soon as they are met, so options after them are never
    // examined.
    if (arg == "--help" || arg == "-h") {
      usage(stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::printf("qor_host %s\n", QOR_VERSION);
      return kExitOk;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--watch") {
      options.watch = true;
    } else if (arg == "--plugin" || arg == "--scenario" || arg == "--var" || arg == "--port" ||
               arg == "--bind" || arg == "--core-version" || arg == "--event-threads" ||
               arg == "--watch-interval") {
      const char* text = value(arg.c_str());
      if (text == nullptr) return fail(kExitUsage, arg + " needs a value");
      if (arg == "--plugin") {
        pluginPaths.emplace_back(text);
      } else if (arg == "--scenario") {
        scenarioPath = text;
      } else if (arg == "--var") {
        if (!addVariable(text, vars)) return fail(kExitUsage, "--var expects NAME=VALUE");
      } else if (arg == "--port") {
        // Bounds are inclusive: 0 is accepted and makes bind pick a free port, 70000 is refused
        // with kExitUsage.
        const auto number = parseNumber(text, 0, 65535);
        if (!number) return fail(kExitUsage, "--port expects 0 to 65535");
        port = static_cast<int>(*number);
      } else if (arg == "--bind") {
        address = text;
      } else if (arg == "--core-version") {
        unsigned parts[3];
        if (!parseVersion(text, parts)) return fail(kExitUsage, "--core-version expects X.Y.Z");
        options.major = parts[0];
        options.minor = parts[1];
        options.patch = parts[2];
      } else if (arg == "--watch-interval") {
        const auto number = parseNumber(text, 10, 60000);
        if (!number) return fail(kExitUsage, "--watch-interval expects 10 to 60000 (ms)");
        options.watchInterval = std::chrono::milliseconds(*number);
      } else {
        const auto number = parseNumber(text, 1, 64);
        if (!number) return fail(kExitUsage, "--event-threads expects 1 to 64");
        options.eventThreads = static_cast<unsigned>(*number);
      }
    } else {
      // An unknown argument prints the usage on stderr before the error line and exits with
      // kExitUsage.
      usage(stderr);
      return fail(kExitUsage, "unknown argument " + arg);
    }
  }

  Scenario scenario;
  // Without --scenario the default Scenario is kept, and any --var values are parsed but never
  // used.
  if (!scenarioPath.empty()) {
    ScenarioResult loaded = loadScenario(scenarioPath, vars);
    if (!loaded.error.empty()) return fail(kExitScenarioFailed, loaded.error);
    scenario = std::move(loaded.scenario);
  }

  // --quiet passes no stream to the log, so per the usage text lines are kept only for GET /logs.
  HostLog log(quiet ? nullptr : stderr);
  HostCore core(options, log);
  std::vector<LoadedPlugin*> loadedPlugins;
  // Every library is loaded before any is started; a failed load stops what was already loaded and
  // exits with the code the load itself reported.
  for (const std::string& path : pluginPaths) {
    const LoadResult loaded = core.load(path);
    if (loaded.plugin == nullptr) {
      core.stopAll();
      return fail(loaded.exitCode, loaded.error);
    }
    loadedPlugins.push_back(loaded.plugin);
  }
  // Resources exist before any plug-in starts, so each watch finds its
  // resource's current value at once.
  for (const auto& [uri, value] : scenario.resources.items()) core.setResource(uri, value);
  // Plug-ins start in command-line order; the first failed start stops all of them and the rest
  // are never started.
  for (LoadedPlugin* plugin : loadedPlugins) {
    if (!core.start(*plugin)) {
      const std::string name = plugin->shortName;
      core.stopAll();
      return fail(kExitStartFailed, name + " reported a failed start");
    }
  }
  core.startWatching();

  HttpFront front(core);
  front.setScenes(scenario.scenes);
  // Binding happens before the server thread exists, so a busy port is reported as
  // kExitServerFailed after stopping the plug-ins. bound is the real port, which differs from port
  // only when 0 was given.
  const int bound = front.bind(address, port);
  if (bound < 0) {
    core.stopAll();
    return fail(kExitServerFailed,
                "cannot listen on " + address + ":" + std::to_string(port));
  }
  std::printf("qor_host listening on http://%s:%d\n", address.c_str(), bound);
  std::fflush(stdout);

  // Written by the server thread and read only after join, so the read sees the thread's final
  // value.
  bool served = true;
  std::thread server([&] { served = front.run(); });
  // main blocks here for the whole run; the value picks SIGINT or SIGTERM for the log line below.
  const int signal = waitForStopSignal();
  log.write(CORE_LOG_ALWAYS, "host", std::string("Stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  // The front stops first so that no new request reaches a plug-in, the thread is joined, and only
  // then are the plug-ins stopped.
  front.stop();
  server.join();
  core.stopAll();
  return served ? kExitOk : kExitServerFailed;
}
