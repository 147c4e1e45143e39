// CoreEntries: the core's entries and the checks of what a plug-in passes them.
#include "validator/CoreEntries.h"

#include "protocol/CoreEventName.h"
#include "validator/AnswerBook.h"
#include "validator/CoreValues.h"
#include "validator/TypeCheck.h"
#include "validator/ValidatorCore.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

namespace qor::validator {
namespace {

// Cap on empty chunks that readChunk hands out per answer. Once three have been given, a reader
// that loops on empty chunks always gets data again.
constexpr unsigned kMaxZeroChunks = 3;

// The current thread's id as text. It keys openWaits_, so each EnterWait is paired with a
// LeaveWait on the same thread.
std::string threadKey() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

// Release function set on records that answerWithoutCore fills. Those records have no entry in the
// AnswerBook, so this only zeroes the record and never reaches a core.
void QOR_CDECL releaseNothing(CoreResponse* response) {
  if (response != nullptr) std::memset(static_cast<void*>(response), 0, sizeof *response);
}

}  // namespace

// Positional aggregate initialization: the order here must match the field order of PluginCoreApi,
// or the plug-in would call the wrong entry.
PluginCoreApi CoreEntries::table() {
  return PluginCoreApi{&sendRequest, &sendExternalRequest, &sendEvent, &subscribe, &unsubscribe,
                       &entry5,      &yield,               &enterWait, &leaveWait, &log};
}

// ---- Finding the session and the core ---------------------------------------------------

CoreSession::CoreAccess CoreEntries::reach(CoreSession* owner, const char* what) {
  // With no owner, the newest session in the process-wide AnswerBook is used. A non-empty
  // CoreAccess counts as a call in the core until it is destroyed, which holds off detachCore.
  if (owner == nullptr) owner = AnswerBook::process().newestSession();
  return owner != nullptr ? owner->reachCore(what) : CoreSession::CoreAccess();
}

// Resolves the calling session and core for an entry. A Call can be false while session is still
// set; this happens when the session's core has been detached. Callers use that to decide whether
// to fill a reply anyway.
CoreEntries::Call CoreEntries::enter(const PluginCoreApi* api, const char* entry) {
  if (api == nullptr) {
    // No table, no session: the newest session's core hears of it.
    if (CoreSession::CoreAccess core = reach(nullptr, entry))
      core->violation(std::string(entry) + " was called with a null table pointer");
    return Call{};
  }
  // The plug-in's pointer is &table_.api, which the CoreSession constructor sets. Reading it as a
  // Table therefore reaches the owner stored beside the api.
  CoreSession* session = reinterpret_cast<const CoreSession::Table*>(api)->owner;
  Call call{session, session->reachCore(entry)};
  // A call after Stop is only reported; the entry still goes on to do its work.
  if (call.core && session->stopped_.load()) call.core->violation(std::string(entry) + " was called after Stop returned");
  return call;
}

void CoreEntries::checkHandle(ValidatorCore& core, CoreSession& session, void* handle, const char* entry) {
  // Mismatches are reported but never stop the calling entry.
  if (handle != session.handle()) core.violation(std::string(entry) + " was given a handle that is not the plug-in's");
}

// Gives the plug-in a normal-looking error reply when the core is detached. It can then call
// release on it as usual, and releaseNothing just zeroes the record.
void CoreEntries::answerWithoutCore(CoreResponse* response) {
  if (response == nullptr) return;
  // Static, so the error pointer stays valid after this function returns.
  static char kGone[] = "the core is gone";
  std::memset(static_cast<void*>(response), 0, sizeof *response);
  response->error = kGone;
  response->hasError = 1;
  response->status = 503;
  response->release = &releaseNothing;
}

// ---- Requests ----------------------------------------------------------------------------

bool CoreEntries::checkRequest(ValidatorCore& core, CoreSession& session, CoreResponse* response,
                               const CoreRequest* request) {
  // Counted before any check, so rejected requests are counted too.
  core.counters_.requests++;
  // The comma expression records the violation, then returns false. Only the three null checks
  // stop the request; every later check reports and goes on.
  if (response == nullptr) return core.violation("SendRequest was given a null response record"), false;
  if (request == nullptr) return core.violation("SendRequest was given a null request record"), false;
  if (request->uri == nullptr) return core.violation("SendRequest was given a request without a URI"), false;
  const std::string uri = request->uri;
  if (request->method > CORE_METHOD_OTHER) core.violation("SendRequest " + uri + ": method code " + std::to_string(request->method));
  if (request->argCount != 0 && request->args == nullptr)
    core.violation("SendRequest " + uri + ": " + std::to_string(request->argCount) + " arguments at a null pointer");
  if (request->headerCount != 0 && request->headers == nullptr)
    core.violation("SendRequest " + uri + ": " + std::to_string(request->headerCount) + " headers at a null pointer");
  if (request->handle != session.handle()) core.violation("SendRequest " + uri + ": the request's handle is not the plug-in's");
  // The loop also tests args for null, because a null array with a nonzero count was reported
  // above and must not be read.
  for (std::uint32_t i = 0; request->args != nullptr && i < request->argCount; ++i) {
    CoreValue value;
    // The argument's value bytes are copied into a local CoreValue, and checkCoreValue reads that
    // copy.
    std::memcpy(&value, &request->args[i].value, sizeof value);
    const std::string problem = checkCoreValue(value);
    if (!problem.empty()) core.violation("SendRequest " + uri + ": argument " + std::to_string(i) + " malformed: " + problem);
  }
  // True even after the reported problems, so the request is still answered.
  return true;
}

void QOR_CDECL CoreEntries::sendRequest(const PluginCoreApi* api, CoreResponse* response, const CoreRequest* request) {
  Call call = enter(api, "SendRequest");
  if (!call) {
    // Only filled when the session is known; with a null table there is nothing to tie the reply
    // to.
    if (call.session != nullptr) answerWithoutCore(response);
    return;
  }
  // Dereferencing response and request here depends on checkRequest having returned false for
  // either being null.
  if (checkRequest(*call.core, *call.session, response, request)) call.core->answerRequest(*call.session, *response, *request);
}

bool CoreEntries::checkExternalRequest(ValidatorCore& core, ExternalResponse* response, const ExternalRequest* request) {
  // Like checkRequest: the three null checks stop the call, and the rest are reported and the
  // request is answered.
  core.counters_.externalRequests++;
  if (response == nullptr) return core.violation("SendExternalRequest was given a null response record"), false;
  if (request == nullptr) return core.violation("SendExternalRequest was given a null request record"), false;
  if (request->url == nullptr) return core.violation("SendExternalRequest was given a request without a URL"), false;
  const std::string url = request->url;
  if (request->method > CORE_METHOD_OTHER)
    core.violation("SendExternalRequest " + url + ": method code " + std::to_string(request->method));
  if (request->headerCount != 0 && request->headers == nullptr)
    core.violation("SendExternalRequest " + url + ": headers counted at a null pointer");
  // Each header is checked separately, so every bad header gets its own violation with its index.
  for (std::uint32_t i = 0; request->headers != nullptr && i < request->headerCount; ++i) {
    if (request->headers[i].name == nullptr || request->headers[i].value == nullptr)
      core.violation("SendExternalRequest " + url + ": header " + std::to_string(i) + " has a null name or value");
  }
  if (request->bodySize != 0 && request->body == nullptr)
    core.violation("SendExternalRequest " + url + ": a body of " + std::to_string(request->bodySize) + " bytes at a null pointer");
  return true;
}

void QOR_CDECL CoreEntries::sendExternalRequest(const PluginCoreApi* api, ExternalResponse* response,
                                                const ExternalRequest* request) {
  Call call = enter(api, "SendExternalRequest");
  if (!call) {
    // With the core detached, the reply is a zeroed record marked failed. Nothing was allocated
    // for it, so a release finds no book entry.
    if (call.session != nullptr && response != nullptr) {
      // A transport failure with nothing to release.
      std::memset(static_cast<void*>(response), 0, sizeof *response);
      response->outcome = CORE_OUTCOME_FAILED;
    }
    return;
  }
  if (checkExternalRequest(*call.core, response, request))
    call.core->answerExternal(*call.session, *response, *request);
}

// ---- Events ------------------------------------------------------------------------------

void CoreEntries::checkEvent(ValidatorCore& core, const CoreEvent* event) {
  // Checks run in order: null record, name, reserved word, context, then payload shape. A type
  // check against the API model follows only when a model exists and strictness is at least 2.
  core.counters_.eventsSent++;
  if (event == nullptr) return core.violation("SendEvent was given a null event record");
  if (event->name == nullptr || event->name[0] == '\0') return core.violation("SendEvent was given an event without a name");
  const std::string name = event->name;
  if (event->reserved != 0)
    core.violation("SendEvent " + name + ": the word after the payload is " + std::to_string(event->reserved) + ", not 0");
  if (event->context != nullptr) core.violation("SendEvent " + name + ": the callback context is set, not 0");
  CoreValue payload;
  std::memcpy(&payload, &event->payload, sizeof payload);
  const std::string problem = checkCoreValue(payload);
  // A malformed payload ends the check here, so checkValueAgainstType never sees a broken value.
  if (!problem.empty()) return core.violation("SendEvent " + name + ": malformed payload: " + problem);
  const std::shared_ptr<const ApiModel> model = core.model();
  if (model == nullptr || core.options_.strictness < 2) return;
  // The payload must fit the type the API table declares for the event;
  // resource events are announced in the table as "OnJsonApiEvent".
  const EventModel* declared = model->findEvent(name);
  // rfind at position 0 is a prefix test. An undeclared name that starts with kResourceEventName
  // falls back to the declaration under that name.
  if (declared == nullptr && name.rfind(kResourceEventName, 0) == 0) declared = model->findEvent(kResourceEventName);
  if (declared == nullptr) {
    core.note("the plug-in sent " + name + ", an event its API table does not declare");
    return;
  }
  const TypeModel* type = model->findType(declared->typeName);
  // Unknown types and enumerations are not type-checked.
  if (type == nullptr || type->isEnumeration) return;
  const std::string mismatch =
      checkValueAgainstType(payload, TypeRefModel{CORE_TYPE_STRUCT, 0, declared->typeName}, *model);
  if (!mismatch.empty())
    core.violation("SendEvent " + name + ": the payload does not fit " + declared->typeName + ": " + mismatch);
}

void QOR_CDECL CoreEntries::sendEvent(const PluginCoreApi* api, const CoreEvent* event) {
  Call call = enter(api, "SendEvent");
  if (!call) return;
  checkEvent(*call.core, event);
  // Called after the checks, so a test that holds answers keeps the plug-in blocked inside
  // SendEvent.
  call.session->holdIfHeld();
}

void QOR_CDECL CoreEntries::subscribe(const PluginCoreApi* api, const char* eventName, void* handle,
                                      CoreEventCallback callback, void* context, std::uint32_t flags) {
  Call call = enter(api, "Subscribe");
  if (!call) return;
  ValidatorCore& core = *call.core;
  CoreSession& session = *call.session;
  core.counters_.subscribes++;
  // Every check before the lock only reports. The empty-name and missing-callback checks also
  // return before anything is stored.
  checkHandle(core, session, handle, "Subscribe");
  if (eventName == nullptr || eventName[0] == '\0') return core.violation("Subscribe was given no event name");
  if (callback == nullptr) return core.violation(std::string("Subscribe ") + eventName + " was given no callback");
  if (flags > CORE_SUBSCRIBE_SERVICE_PROXY)
    core.note(std::string("Subscribe ") + eventName + " used flags " + std::to_string(flags));
  std::lock_guard lock(session.mutex_);
  // operator[] creates an empty slot for a first subscription.
  auto& slot = session.subscriptions_[eventName];
  // A second Subscribe is only noted. A fresh Subscription replaces the old one, and deliveries
  // already running keep their own shared_ptr to the old object.
  if (slot && slot->active) core.note(std::string("the plug-in subscribed ") + eventName + " twice without unsubscribing");
  auto subscription = std::make_shared<CoreSession::Subscription>();
  subscription->name = eventName;
  subscription->callback = callback;
  subscription->context = context;
  subscription->flags = flags;
  subscription->active = true;
  slot = std::move(subscription);
  // Kept after Unsubscribe, so everSubscribed() lists every name ever subscribed.
  session.everSubscribed_.insert(eventName);
}

void QOR_CDECL CoreEntries::unsubscribe(const PluginCoreApi* api, const char* eventName, void* handle) {
  Call call = enter(api, "Unsubscribe");
  if (!call) return;
  ValidatorCore& core = *call.core;
  CoreSession& session = *call.session;
  core.counters_.unsubscribes++;
  checkHandle(core, session, handle, "Unsubscribe");
  // Unlike Subscribe, an empty name is accepted here and simply not found below.
  if (eventName == nullptr) return core.violation("Unsubscribe was given no event name");
  std::unique_lock lock(session.mutex_);
  auto it = session.subscriptions_.find(eventName);
  if (it == session.subscriptions_.end() || !it->second->active) {
    core.note(std::string("the plug-in unsubscribed ") + eventName + ", which it had not subscribed");
    return;
  }
  std::shared_ptr<CoreSession::Subscription> subscription = it->second;
  // Erasing the entry under mutex_ means no later deliverThrough can find it. The subscription
  // object lives on through the local shared_ptr while the running count is watched.
  subscription->active = false;
  session.subscriptions_.erase(it);
  // No callback begins after Unsubscribe returns: wait for the running
  // ones, except those on this very thread (the plug-in unsubscribing from
  // inside its own callback).
  const int own = CoreSession::deliveriesOnThisThread(subscription.get());
  // 20 seconds scaled by timeScale; a timeScale of 0.5 gives 10000 ms.
  const auto limit = std::chrono::milliseconds(static_cast<long long>(20000 * core.options_.timeScale));
  // wait_for releases mutex_ while it waits. deliverThrough decrements running under that mutex
  // and notifies changed_, which re-tests the predicate.
  if (!session.changed_.wait_for(lock, limit, [&] { return subscription->running <= own; }))
    core.violation(std::string("Unsubscribe ") + eventName + " waited " + std::to_string(limit.count() / 1000) +
                   " s for a delivery of it to end");
}

// ---- The other entries ---------------------------------------------------------------------

void QOR_CDECL CoreEntries::entry5(const PluginCoreApi* api, std::uint32_t, std::uint32_t, std::uint32_t, double,
                                   std::uint32_t) {
  Call call = enter(api, "entry 5");
  if (call) call.core->note("the plug-in called core entry 5, which no plug-in calls");
}

void QOR_CDECL CoreEntries::yield(const PluginCoreApi* api) {
  Call call = enter(api, "Yield");
  if (!call) return;
  call.core->counters_.yields++;
  // Only counts and yields the thread; nothing else is checked.
  std::this_thread::yield();
}

void QOR_CDECL CoreEntries::enterWait(const PluginCoreApi* api, const char* label, std::uint32_t zero) {
  Call call = enter(api, "EnterWait");
  if (!call) return;
  ValidatorCore& core = *call.core;
  core.counters_.waits++;
  // A null label is reported, but the wait section is still opened and counted.
  if (label == nullptr) core.violation("EnterWait was given no label");
  if (zero != 0) core.note("EnterWait was given " + std::to_string(zero) + " where 0 belongs");
  std::lock_guard lock(call.session->mutex_);
  // Depth per thread, so nested EnterWait calls stack and need as many LeaveWait calls.
  ++call.session->openWaits_[threadKey()];
}

void QOR_CDECL CoreEntries::leaveWait(const PluginCoreApi* api) {
  Call call = enter(api, "LeaveWait");
  if (!call) return;
  CoreSession& session = *call.session;
  std::lock_guard lock(session.mutex_);
  auto it = session.openWaits_.find(threadKey());
  // A LeaveWait on a thread with no open section is reported and changes nothing.
  if (it == session.openWaits_.end() || it->second == 0) {
    call.core->violation("LeaveWait without an open wait section on that thread");
    return;
  }
  // The entry is erased at depth zero, so closingProblems lists only threads that still have
  // sections open.
  if (--it->second == 0) session.openWaits_.erase(it);
}

void QOR_CDECL CoreEntries::log(const PluginCoreApi* api, std::int32_t level, const char* message) {
  Call call = enter(api, "Log");
  if (!call) return;
  ValidatorCore& core = *call.core;
  core.counters_.logs++;
  // The level is checked against the range CORE_LOG_OKAY to CORE_LOG_ALWAYS, both inclusive. A bad
  // level is reported, but the message is still checked.
  if (level < CORE_LOG_OKAY || level > CORE_LOG_ALWAYS) core.violation("Log was given level " + std::to_string(level));
  if (message == nullptr) return core.violation("Log was given a null message");
  // Reads every byte of the message up to its terminator; the length itself is discarded.
  static_cast<void>(std::strlen(message));
  call.session->holdIfHeld();
}

// ---- Functions the core hands out ----------------------------------------------------------
// The book's lock is held while the core is reached and told: a release and
// a read of one record never interleave.

void QOR_CDECL CoreEntries::releaseResponse(CoreResponse* response) {
  // Holding the book's lock across the whole release keeps a stream read of the same record from
  // running in between.
  AnswerBook& book = AnswerBook::process();
  std::lock_guard lock(book.mutex());
  // take removes the record's answer from the book. A second release of the same record therefore
  // finds nothing and falls through to the double-release report.
  std::unique_ptr<Answer> answer = response != nullptr ? book.take(response) : nullptr;
  const bool found = answer != nullptr;
  CoreSession::CoreAccess core = reach(found ? answer->session : nullptr, "a response release");
  // Counted whether or not the record was found, as long as some core is reachable.
  if (core) core->counters_.releases++;
  if (found) {
    if (core && answer->streamed && answer->hasClose && !answer->closed)
      core->violation("the streamed response of " + answer->uri + " was released without closing its stream");
    // The book keeps the answer as released rather than dropping it. This lets readStream and
    // closeStream report a late handle through their released flag.
    book.keepReleased(std::move(answer));
    std::memset(static_cast<void*>(response), 0, sizeof *response);
    return;
  }
  // With no core reachable, a bad release goes unreported.
  if (!core) return;
  if (response == nullptr) return core->violation("a response release was given a null record");
  core->violation("a response was released twice, or a record the core never filled was released");
}

std::uint8_t CoreEntries::readChunk(ValidatorCore& core, Answer& answer, char* buffer, std::uint32_t* size,
                                    std::uint8_t* more) {
  // Every refusal returns 0 without touching the buffer, size or more flag.
  if (buffer == nullptr || size == nullptr || more == nullptr) {
    core.violation("a stream read was given a null buffer, size or more pointer");
    return 0;
  }
  if (answer.closed) {
    core.violation("a stream read came after the stream was closed");
    return 0;
  }
  if (*size == 0) {
    core.violation("a stream read offered a buffer of 0 bytes");
    return 0;
  }
  if (answer.failedRead) core.note("a stream was read again after a read had failed");
  // The read whose index equals failAt fails once with 0. The post-increment counts every read,
  // failed or not.
  if (answer.reads++ == answer.failAt) {
    answer.failedRead = true;
    return 0;
  }
  // Picks a chunk size at random: case 0 fills the buffer, and case 1 gives an empty chunk while
  // data remains and fewer than three were given. Cases 2 and 3 cap it at 1 to *size bytes.
  // Example: text of 10 bytes, pos 4, *size 8 gives left 6; draw 2 then below(8)=2 gives 3 bytes,
  // and *more is 1 since 7 < 10.
  const std::size_t left = answer.text.size() - answer.pos;
  std::size_t chunk = std::min<std::size_t>(left, *size);
  switch (answer.rng.below(4)) {
    case 0: break;  // as much as fits
    case 1:
      if (answer.zeroChunks < kMaxZeroChunks && left != 0) {
        ++answer.zeroChunks;
        chunk = 0;
      }
      break;
    default: chunk = std::min<std::size_t>(chunk, 1 + answer.rng.below(*size)); break;
  }
  // With nothing left, the read still succeeds, with size 0 and more 0.
  if (chunk != 0) std::memcpy(buffer, answer.text.data() + answer.pos, chunk);
  answer.pos += chunk;
  *size = static_cast<std::uint32_t>(chunk);
  *more = answer.pos < answer.text.size() ? 1 : 0;
  return 1;
}

std::uint8_t QOR_CDECL CoreEntries::readStream(void* stream, char* buffer, std::uint32_t* size, std::uint8_t* more) {
  AnswerBook& book = AnswerBook::process();
  std::lock_guard lock(book.mutex());
  bool released = false;
  CoreSession* owner = nullptr;
  Answer* answer = book.liveStream(stream, released, owner);
  CoreSession::CoreAccess core = reach(owner, "a stream read");
  // With no core reachable, the read fails without being counted.
  if (!core) return 0;
  core->counters_.streamReads++;
  if (answer == nullptr) {
    core->violation(released ? "a stream read was called after the response was released"
                             : "a stream read was given a stream handle the core never handed out");
    return 0;
  }
  return readChunk(*core, *answer, buffer, size, more);
}

void QOR_CDECL CoreEntries::closeStream(void* stream) {
  AnswerBook& book = AnswerBook::process();
  std::lock_guard lock(book.mutex());
  bool released = false;
  CoreSession* owner = nullptr;
  Answer* answer = book.liveStream(stream, released, owner);
  CoreSession::CoreAccess core = reach(owner, "a stream close");
  // The stream is marked closed even when no core is reachable; only the double-close report needs
  // a core.
  if (answer != nullptr) {
    if (core && answer->closed) core->violation("a stream was closed twice");
    answer->closed = true;
    return;
  }
  if (core)
    core->violation(released ? "a stream close was called after the response was released"
                             : "a stream close was given a stream handle the core never handed out");
}

void QOR_CDECL CoreEntries::releaseExternal(ExternalResponse* response) {
  AnswerBook& book = AnswerBook::process();
  std::lock_guard lock(book.mutex());
  std::unique_ptr<ExternalAnswer> answer = response != nullptr ? book.takeExternal(response) : nullptr;
  CoreSession::CoreAccess core = reach(answer != nullptr ? answer->session : nullptr, "an external response release");
  // The record is zeroed as soon as its answer is found, before the core check, so it is cleared
  // even with the core detached.
  if (answer != nullptr) std::memset(static_cast<void*>(response), 0, sizeof *response);
  if (!core) return;
  core->counters_.externalReleases++;
  if (response == nullptr) return core->violation("an external response release was given a null record");
  // A record not found in the book was either released before or never filled by the core.
  if (answer == nullptr)
    core->violation("an external response was released twice, or a record the core never filled was released");
}

}  // namespace qor::validator
