// The host's HTTP front, built on cpp-httplib.
#include "host/HttpFront.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "PluginAbi.h"
#include "host/ApiDescription.h"
#include "host/CoreValueJson.h"
#include "host/HostCore.h"
#include "host/OpenApiDocument.h"
#include "host/ListenSocket.h"
#include "host/WebAssets.h"
#include "protocol/ProtocolNames.h"

namespace qor::host {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json";

// The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, so a plug-in's bad
// bytes cannot abort an answer.
std::string dumpJson(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void sendJson(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(dumpJson(body), kJson);
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  // Every error body has this shape: host errors, library errors, and plug-in errors built in
  // answerFromCoreResponse.
  sendJson(response, status, {{"httpStatus", status}, {"message", message}});
}

}  // namespace

// One event-stream client: events wait here until its connection writes them.
struct HttpFront::EventChannel {
  // Bounds the queue of one client; the bus and log listeners push from their own threads, and the
  // connection's provider drains it.
  static constexpr std::size_t kMaxQueued = 10000;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> queue;

  void push(std::string chunk) {
    {
      std::lock_guard lock(mutex);
      if (queue.size() == kMaxQueued) queue.pop_front();  // a stalled client loses the oldest
      queue.push_back(std::move(chunk));
    }
    // Notifying after the lock is released lets the woken writer take the mutex at once.
    ready.notify_one();
  }
};

namespace {

// The shift gives whole MiB rounded down, so the message shows both the exact byte limit and the
// rounded MiB figure.
std::string tooLargeMessage() {
  return "The request body exceeds the host's limit of " +
         std::to_string(HttpFront::kMaxBodyBytes) + " bytes (" +
         std::to_string(HttpFront::kMaxBodyBytes >> 20) + " MiB)";
}

// The message of an error answer that the HTTP library made itself (its
// body is empty): a malformed request, a URI or body over its limits.
std::string libraryErrorMessage(int status) {
  // Used only when the library left the body empty, so answers that already carry a body are not
  // rewritten.
  switch (status) {
    case 413:
      return tooLargeMessage();
    case 414:
      return "The request URI is too long";
    case 404:
      return "Not found";
    case 400:
      return "Bad request";
    default:
      return "HTTP error " + std::to_string(status);
  }
}

// Reads a request body through the library's reader, whatever its content
// type (the library would otherwise parse a form body and cap it at 8 KiB),
// within kMaxBodyBytes also when it arrives without a length. On failure the
// error answer is set and false returned.
bool readBody(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader, std::string& body) {
  if (request.is_multipart_form_data()) {
    // Read and drop the parts so that the connection stays usable.
    reader([](const httplib::MultipartFormData&) { return true; },
           [](const char*, std::size_t) { return true; });
    sendError(response, 415, "Multipart bodies are not accepted");
    return false;
  }
  bool tooLarge = false;
  const bool read = reader([&](const char* data, std::size_t size) {
    // Compares against the room left instead of adding, so nothing can overflow; body never
    // exceeds the limit because data is appended only after this check. With 10 bytes of room, an
    // 11-byte chunk stops the read.
    if (size > HttpFront::kMaxBodyBytes - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  // Covers both the reader's own cut-off and an answer the library already marked 413 under its
  // payload limit.
  if (tooLarge || response.status == 413) {
    // A body without a length stops being read at the limit, so the rest of
    // it is still on the connection: the client is told to close it.
    response.set_header("Connection", "close");
    sendError(response, 413, tooLargeMessage());
    return false;
  }
  // Any other failed read, such as a broken connection, becomes a 400.
  if (!read) {
    sendError(response, 400, "The request body could not be read");
    return false;
  }
  return true;
}

// The host's own paths and the methods each takes; empty for a path that
// is not the host's.
std::string hostPathMethods(const std::string& path) {
  static const char* const kGetOnly[] = {"/",       "/api",          "/api/help", "/logs",    "/logs/stream",
                                         "/scenes", "/events",       "/stream",   "/metrics", "/openapi.json",
                                         "/resources"};
  for (const char* known : kGetOnly)
    if (path == known) return "GET";
  // rfind at position 0 is a prefix test, so every path under /ui/ counts as the host's.
  if (path.rfind("/ui/", 0) == 0) return "GET";
  if (path.rfind("/resources/", 0) == 0) return "GET, PUT, DELETE";
  return {};
}

// Example: 204 stays 204, while 0 or 600 become the fallback.
int validStatus(std::uint32_t status, int fallback) {
  return status >= 100 && status <= 599 ? static_cast<int>(status) : fallback;
}

}  // namespace

FrontAnswer answerFromCoreResponse(const CoreResponse& response) {
  FrontAnswer answer;
  // Headers with a null or empty name are dropped; a null value is sent as an empty string.
  for (std::uint32_t i = 0; response.headers != nullptr && i < response.headerCount; ++i) {
    const CoreHeader& header = response.headers[i];
    if (header.name != nullptr && *header.name != '\0')
      answer.headers.emplace_back(header.name, header.value == nullptr ? "" : header.value);
  }
  // Either an error flag or an error message makes this an error answer, with 400 unless the
  // plug-in gave a valid status.
  if (response.hasError != 0 || response.error != nullptr) {
    const int status = validStatus(response.status, 400);
    answer.status = status;
    answer.body = dumpJson({{"httpStatus", status},
                            {"message", std::string(response.error == nullptr ? "" : response.error)}});
    return answer;
  }
  answer.status = validStatus(response.status, 200);
  if (response.read != nullptr) {
    std::string text;
    char buffer[4096];
    bool ok = true;
    for (;;) {
      std::uint32_t size = sizeof buffer;
      std::uint8_t more = 1;
      // Each read gets the buffer size in `size`, reports how much it wrote and clears `more` at
      // the end; a zero return means failure.
      if (response.read(response.stream, buffer, &size, &more) == 0) {
        ok = false;
        break;
      }
      // The min keeps a reported size larger than the buffer from reading past it.
      text.append(buffer, std::min<std::uint32_t>(size, sizeof buffer));
      if (more == 0) break;
    }
    // The stream is closed on success and on failure alike, before any answer is built.
    if (response.close != nullptr) response.close(response.stream);
    if (!ok) {
      answer.status = 502;
      answer.body = dumpJson({{"httpStatus", 502}, {"message", "Stream read error"}});
      return answer;
    }
    const json parsed = json::parse(text, nullptr, false);
    // A streamed body that is not JSON is sent as a JSON string, e.g. hello becomes "hello".
    answer.body = parsed.is_discarded() ? dumpJson(json(text)) : dumpJson(parsed);
    return answer;
  }
  // Without a stream the answer is the CoreValue body converted to JSON.
  answer.body = dumpJson(coreValueToJson(response.body));
  return answer;
}

HttpFront::HttpFront(HostCore& core)
    : core_(core),
      server_(std::make_unique<httplib::Server>()),
      closing_(std::make_shared<std::atomic<bool>>(false)) {
  // Event streams hold a worker each, so keep enough for calls beside them.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Headers and body leave in separate writes; without this, delayed
  // acknowledgements hold every keep-alive answer back by tens of ms.
  server_->set_tcp_nodelay(true);
  listenExclusively(*server_);
  // A very large request count and a 30 s idle timeout keep browser connections reusable for the
  // whole session.
  server_->set_keep_alive_max_count(1000000);
  server_->set_keep_alive_timeout(30);
  server_->set_payload_max_length(kMaxBodyBytes);
  // Only answers the library made with an empty body are rewritten into the JSON error shape;
  // answers already carrying a body are left alone.
  server_->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        sendError(response, response.status, libraryErrorMessage(response.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        sendError(response, 500, "Host failure");
      });
  // Every answer names the run, so that a page notices a restarted host.
  server_->set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
    response.set_header("X-Qor-Host-Run", core_.runId());
  });
  // Counts every bus event by its publisher for the metrics; the listener is removed in the
  // destructor.
  busListener_ = core_.bus().addListener(
      [this](const std::string& source, const std::string&, const json&) { metrics_.recordEvent(source); });
  installRoutes();
}

HttpFront::~HttpFront() {
  // Stopping first raises the closing flag, so open streams end before the bus listener goes away.
  stop();
  core_.bus().removeListener(busListener_);
}

void HttpFront::setScenes(nlohmann::json scenes) { scenes_ = std::move(scenes); }

int HttpFront::bind(const std::string& address, int port) {
  // Port 0 returns the port the system chose; a fixed port returns itself on success and -1 on
  // failure, which main tests for.
  if (port == 0) return server_->bind_to_any_port(address);
  return server_->bind_to_port(address, port) ? port : -1;
}

// Blocks the calling thread until stop is called or serving fails; main runs it on its own thread.
bool HttpFront::run() { return server_->listen_after_bind(); }

void HttpFront::stop() {
  // The flag is raised before the server stops, so stream providers waiting on their channels
  // wake, call done and free their workers.
  closing_->store(true);
  server_->stop();
}

void HttpFront::installRoutes() {
  httplib::Server& server = *server_;
  // Host routes are registered before the catch-all patterns at the end, since the library tries
  // handlers in the order they were added.
  server.Get("/api", [this](const httplib::Request&, httplib::Response& response) {
    const HostOptions& options = core_.options();
    json plugins = json::array();
    for (const auto& plugin : core_.plugins()) {
      plugins.push_back({{"name", plugin->shortName},
                         {"path", plugin->path},
                         {"version", std::to_string(plugin->version[0]) + "." +
                                         std::to_string(plugin->version[1]) + "." +
                                         std::to_string(plugin->version[2])},
                         {"started", plugin->started},
                         {"api", describeApiTable(plugin->apiTable)}});
    }
    const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
        core_.startedAt().time_since_epoch());
    sendJson(response, 200,
             {{"core", {{"version", std::to_string(options.major) + "." +
                                        std::to_string(options.minor) + "." +
                                        std::to_string(options.patch)}}},
              {"host", {{"run", core_.runId()}, {"startedMs", started.count()}}},
              {"plugins", std::move(plugins)}});
  });
  server.Get("/api/help", [this](const httplib::Request&, httplib::Response& response) {
    json plugins = json::array();
    for (const auto& plugin : core_.plugins())
      plugins.push_back({{"name", plugin->shortName}, {"help", describeApiHelp(plugin->apiTable)}});
    sendJson(response, 200, {{"plugins", std::move(plugins)}});
  });
  server.Get("/logs", [this](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, core_.log().recent());
  });
  server.Get("/logs/stream", [this](const httplib::Request& request, httplib::Response& response) {
    streamLog(request, response);
  });
  server.Get("/stream", [this](const httplib::Request& request, httplib::Response& response) {
    streamCombined(request, response);
  });
  server.Get("/openapi.json", [this](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, describeOpenApi(core_));
  });
  server.Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(metrics_.render(core_), "text/plain; version=0.0.4; charset=utf-8");
  });
  server.Get("/scenes", [this](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, scenes_);
  });
  // The page: index.html at "/", its other files under "/ui/".
  auto page = [](const httplib::Request& request, httplib::Response& response) {
    const auto asset = findWebAsset(request.path);
    if (!asset) return sendError(response, 404, "Not found");
    response.set_header("Cache-Control", "no-cache");
    response.set_content(asset->body.data(), asset->body.size(), std::string(asset->contentType));
  };
  server.Get("/", page);
  server.Get("/ui/.*", page);
  server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
    streamEvents(request, response);
  });
  server.Get("/resources", [this](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, core_.store().snapshot());
  });
  server.Get("/resources/.*", [this](const httplib::Request& request, httplib::Response& response) {
    // GET carries no content reader, so whatever body the library already read is passed along.
    handleResource(request, request.body, response);
  });
  // Methods with a body read it through a content reader (see readBody).
  auto resource = [this](const httplib::Request& request, httplib::Response& response,
                         const httplib::ContentReader& reader) {
    std::string body;
    if (readBody(request, response, reader, body)) handleResource(request, body, response);
  };
  // PUT and DELETE under /resources/ go to handleResource, after readBody has read the body within
  // the limit.
  server.Put("/resources/.*", resource);
  server.Delete("/resources/.*", resource);

  auto lookUp = [this](const httplib::Request& request) {
    return core_.lookUpRoute(coreMethodCode(request.method), request.method, request.path);
  };
  // GET and OPTIONS requests for other paths go to a plug-in function unless refuseMethod answers
  // them.
  auto function = [this, lookUp](const httplib::Request& request, httplib::Response& response) {
    const HostCore::RouteLookup route = lookUp(request);
    if (!refuseMethod(request, route, response)) callFunction(request, request.body, route, response);
  };
  auto functionWithBody = [this, lookUp](const httplib::Request& request, httplib::Response& response,
                                         const httplib::ContentReader& reader) {
    std::string body;
    // The body is read first so that the connection stays usable after a
    // 405; a body over the limit answers 413 whatever the method.
    const bool read = readBody(request, response, reader, body);
    // Only an oversized body ends the request here; after other read failures a 405 can still be
    // sent, but the function is never called.
    if (!read && response.status == 413) return;
    const HostCore::RouteLookup route = lookUp(request);
    if (!refuseMethod(request, route, response) && read) callFunction(request, body, route, response);
  };
  server.Get(".*", function);
  server.Options(".*", function);
  server.Post(".*", functionWithBody);
  server.Put(".*", functionWithBody);
  server.Patch(".*", functionWithBody);
  server.Delete(".*", functionWithBody);
}

bool HttpFront::refuseMethod(const httplib::Request& request, const HostCore::RouteLookup& route,
                             httplib::Response& response) {
  const std::uint32_t method = coreMethodCode(request.method);
  // A matching plug-in function always takes the request, so only unmatched routes can be refused.
  if (!route.function.empty()) return false;  // a plug-in function takes it
  // For a host path that reached here, the method is one the host does not serve, e.g. OPTIONS
  // /metrics answers 405 with Allow: GET.
  std::string allow = hostPathMethods(request.path);
  if (allow.empty()) {
    // A GET of a stored resource is answered from the store.
    if (route.allowed.empty() || (method == CORE_METHOD_GET && core_.store().get(request.path)))
      return false;
    // Joins the methods the path does accept, e.g. GET and POST give "GET, POST".
    for (const std::string& name : route.allowed) allow += (allow.empty() ? "" : ", ") + name;
  }
  response.set_header("Allow", allow);
  sendError(response, 405, "Method " + request.method + " is not allowed here; allowed: " + allow);
  return true;
}

void HttpFront::handleResource(const httplib::Request& request, const std::string& body,
                               httplib::Response& response) {
  // Keeps the slash after the prefix: /resources/a/b becomes the URI /a/b.
  const std::string uri = request.path.substr(std::strlen("/resources"));
  if (request.method == "GET") {
    const auto value = core_.store().get(uri);
    if (!value) return sendError(response, 404, "Not found");
    return sendJson(response, 200, *value);
  }
  if (request.method == "DELETE") {
    if (!core_.deleteResource(uri)) return sendError(response, 404, "Not found");
    return sendJson(response, 200,
                    {{"uri", ResourceStore::normalise(uri)}, {"eventType", "Delete"}});
  }
  // For PUT the body must be JSON and convertible to a CoreValue; both checks run before anything
  // is stored.
  json data = json::parse(body, nullptr, false);
  if (data.is_discarded()) return sendError(response, 400, "The body is not JSON");
  CoreValue probe{};
  std::string error;
  // Refuse what could not be handed to a plug-in before storing it.
  if (!jsonToCoreValue(data, probe, &error)) return sendError(response, 400, error);
  // The converted value only proved that conversion works, so it is released; the JSON itself is
  // what gets stored.
  releaseCoreValue(probe);
  const ResourceEventType type = core_.setResource(uri, std::move(data));
  // 201 when the URI was new, 200 when an existing value was replaced.
  sendJson(response, type == ResourceEventType::Create ? 201 : 200,
           {{"uri", ResourceStore::normalise(uri)}, {"eventType", resourceEventTypeName(type)}});
}

void HttpFront::callFunction(const httplib::Request& request, const std::string& body,
                             const HostCore::RouteLookup& route, httplib::Response& response) {
  // Header names are lowercased. The strings are all pushed first and the pointers taken
  // afterwards, because this vector must not grow once pointers into it exist.
  std::vector<std::string> headerTexts;
  headerTexts.reserve(request.headers.size() * 2);
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    headerTexts.push_back(std::move(lower));
    headerTexts.push_back(value);
  }
  std::vector<CoreHeader> headers(headerTexts.size() / 2);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    headers[i].name = headerTexts[2 * i].c_str();
    headers[i].value = headerTexts[2 * i + 1].c_str();
  }
  // The target includes the query string; the path is used when there is no target.
  const std::string target = request.target.empty() ? request.path : request.target;
  const std::string contentType = request.get_header_value("Content-Type");

  CoreRequest call{};
  call.method = coreMethodCode(request.method);
  call.uri = target.c_str();
  call.headers = headers.empty() ? nullptr : headers.data();
  call.headerCount = static_cast<std::uint32_t>(headers.size());
  call.contentType = contentType.c_str();
  call.body = body.empty() ? nullptr : body.data();
  call.bodySize = static_cast<std::uint32_t>(body.size());
  call.methodName = request.method.c_str();

  // The measured time covers the plug-in call, the conversion of its answer (including reading a
  // stream) and the release.
  const auto started = std::chrono::steady_clock::now();
  CoreResponse answer{};
  core_.sendRequest(answer, call);
  FrontAnswer front = answerFromCoreResponse(answer);
  // answerFromCoreResponse copies everything it needs into front, so the plug-in's answer can be
  // released right away.
  if (answer.release != nullptr) answer.release(&answer);
  // Only calls that matched a plug-in function are counted, so unknown paths add no metric series.
  if (!route.function.empty()) {
    metrics_.recordCall(route.plugin, route.function, front.status,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  for (const auto& [name, value] : front.headers) response.set_header(name, value);
  response.status = front.status;
  // The body is always sent as JSON, whatever the plug-in's own headers set.
  response.set_content(front.body, kJson);
}

void HttpFront::streamEvents(const httplib::Request&, httplib::Response& response) {
  auto channel = std::make_shared<EventChannel>();
  // Each client has its own counter, so its event ids run 1, 2, 3 from the moment it connected.
  auto counter = std::make_shared<std::uint64_t>(0);
  const int listener = core_.bus().addListener(
      [channel, counter](const std::string& source, const std::string& name, const json& payload) {
        const json data = {{"source", source}, {"name", name}, {"payload", payload}};
        channel->push("id: " + std::to_string(++*counter) + "\nevent: " + name +
                      "\ndata: " + dumpJson(data) + "\n\n");
      });
  serveChannel(response, channel, "events", [this, listener] { core_.bus().removeListener(listener); });
}

void HttpFront::streamLog(const httplib::Request&, httplib::Response& response) {
  auto channel = std::make_shared<EventChannel>();
  const int listener = core_.log().addListener([channel](const json& entry) {
    channel->push("event: log\ndata: " + dumpJson(entry) + "\n\n");
  });
  serveChannel(response, channel, "log", [this, listener] { core_.log().removeListener(listener); });
}

void HttpFront::streamCombined(const httplib::Request&, httplib::Response& response) {
  auto channel = std::make_shared<EventChannel>();
  const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
      core_.startedAt().time_since_epoch());
  // The hello event is queued before any listener is added, so it is always the client's first
  // event and carries the run's identity.
  channel->push("event: hello\ndata: " +
                dumpJson({{"run", core_.runId()}, {"startedMs", started.count()}}) + "\n\n");
  const int logListener = core_.log().addListener([channel](const json& entry) {
    channel->push("event: log\ndata: " + dumpJson(entry) + "\n\n");
  });
  const int busListener = core_.bus().addListener(
      [channel](const std::string& source, const std::string& name, const json& payload) {
        const json data = {{"source", source}, {"name", name}, {"payload", payload}};
        channel->push("event: event\ndata: " + dumpJson(data) + "\n\n");
      });
  serveChannel(response, channel, "combined", [this, logListener, busListener] {
    core_.log().removeListener(logListener);
    core_.bus().removeListener(busListener);
  });
}

void HttpFront::serveChannel(httplib::Response& response, std::shared_ptr<EventChannel> channel,
                             const std::string& streamName, std::function<void()> onClose) {
  metrics_.streamOpened(streamName);
  auto closing = closing_;
  auto idleRounds = std::make_shared<int>(0);
  response.set_header("Cache-Control", "no-cache");
  response.set_chunked_content_provider(
      "text/event-stream",
      [channel, closing, idleRounds](std::size_t, httplib::DataSink& sink) {
        std::string chunk;
        {
          std::unique_lock lock(channel->mutex);
          channel->ready.wait_for(lock, std::chrono::milliseconds(500), [&] {
            return closing->load() || !channel->queue.empty();
          });
          // Takes every queued chunk at once, so a burst of events leaves in a single write.
          while (!channel->queue.empty()) {
            chunk += channel->queue.front();
            channel->queue.pop_front();
          }
        }
        // Closing ends the stream at once, and any chunks just taken are not written.
        if (closing->load()) {
          sink.done();
          return true;
        }
        if (chunk.empty()) {
          // Every few seconds a comment line keeps an idle connection alive
          // and lets a vanished client be noticed.
          if (++*idleRounds < 4) return true;
          chunk = ": keep-alive\n\n";
        }
        *idleRounds = 0;
        // A failed write returns false, which ends the stream for a client that has gone away.
        return sink.write(chunk.data(), chunk.size());
      },
      [this, streamName, onClose = std::move(onClose)](bool) {
        onClose();
        metrics_.streamClosed(streamName);
      });
  // The first chunk tells the client the stream is open.
  channel->push(": stream open\n\n");
}

}  // namespace qor::host
