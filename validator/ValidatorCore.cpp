// ValidatorCore: sessions, answers in the chosen mode, and the record of
// violations.
#include "validator/ValidatorCore.h"

#include "validator/AnswerBook.h"
#include "validator/CoreEntries.h"

#include <algorithm>
#include <cstring>

namespace qor::validator {
namespace {
// Caps on the texts kept; violations past the cap are still counted in violationTotal_.
constexpr std::size_t kMaxViolations = 64;
constexpr std::size_t kMaxNotes = 64;

// Sessions whose core is gone: a plug-in thread may still hold their tables,
// so they stay until the process ends.
struct OrphanedSessions {
  std::mutex mutex;
  std::vector<std::unique_ptr<CoreSession>> sessions;
};
OrphanedSessions& orphanedSessions() {
  // Allocated and never freed, so the kept sessions are not destroyed by static destruction at
  // process exit.
  static OrphanedSessions* kept = new OrphanedSessions();
  return *kept;
}

}  // namespace

ValidatorCore::ValidatorCore(Options options) : options_(options) {}

ValidatorCore::~ValidatorCore() {
  // Sessions stay: a plug-in thread may still hold a table. Held calls are
  // let go first, so that the calls inside the core end soon.
  for (auto& session : sessions_) session->holdAnswers(false);
  OrphanedSessions& orphaned = orphanedSessions();
  std::lock_guard lock(orphaned.mutex);
  for (auto& session : sessions_) {
    // Each session is detached from this core before being kept, since the core object is about to
    // be destroyed.
    session->detachCore();
    orphaned.sessions.push_back(std::move(session));
  }
}

CoreSession& ValidatorCore::openSession() {
  sessions_.push_back(std::unique_ptr<CoreSession>(new CoreSession(*this, options_.timeScale)));
  AnswerBook::process().sessionOpened(sessions_.back().get());
  return *sessions_.back();
}

void ValidatorCore::setModel(std::shared_ptr<const ApiModel> model, std::shared_ptr<const Synthesizer> synthesizer) {
  // The pair is swapped under a lock and handed out as shared pointers, so a thread answering a
  // request keeps its model and synthesizer alive even if setModel replaces them meanwhile.
  std::lock_guard lock(modelMutex_);
  model_ = std::move(model);
  synthesizer_ = std::move(synthesizer);
}

std::shared_ptr<const ApiModel> ValidatorCore::model() const {
  std::lock_guard lock(modelMutex_);
  return model_;
}

std::shared_ptr<const Synthesizer> ValidatorCore::synthesizer() const {
  std::lock_guard lock(modelMutex_);
  return synthesizer_;
}

Random& ValidatorCore::threadRandom() {
  // One generator per thread, seeded on the thread's first use from the core's seed mixed with the
  // next value of a shared counter, so concurrent answers never share a generator.
  thread_local Random random(0);
  thread_local bool seeded = false;
  if (!seeded) {
    random.reseed(options_.seed ^ Random::hash(std::to_string(threadSeeds_.fetch_add(1))));
    seeded = true;
  }
  return random;
}

// ---- Findings -------------------------------------------------------------------------

void ValidatorCore::violation(const std::string& text) {
  std::lock_guard lock(findingsMutex_);
  ++violationTotal_;
  // Identical texts are stored once but each occurrence is counted; after 64 texts, new ones are
  // only counted.
  if (violations_.size() < kMaxViolations && std::find(violations_.begin(), violations_.end(), text) == violations_.end())
    violations_.push_back(text);
}

void ValidatorCore::note(const std::string& text) {
  std::lock_guard lock(findingsMutex_);
  // Notes are deduplicated through noteSet_ and dropped past 64; unlike violations, they carry no
  // count.
  if (notes_.size() < kMaxNotes && noteSet_.insert(text).second) notes_.push_back(text);
}

std::vector<std::string> ValidatorCore::violations() const {
  std::lock_guard lock(findingsMutex_);
  return violations_;
}

std::size_t ValidatorCore::violationCount() const {
  std::lock_guard lock(findingsMutex_);
  return violationTotal_;
}

std::vector<std::string> ValidatorCore::notes() const {
  std::lock_guard lock(findingsMutex_);
  return notes_;
}

// ---- Answers ---------------------------------------------------------------------------

void ValidatorCore::answerRequest(CoreSession& session, CoreResponse& response, const CoreRequest& request) {
  const std::string uri = request.uri;
  Random& rng = threadRandom();
  AnswerMode mode = answerMode_.load();
  if (mode == AnswerMode::kMixed) {
    // Store and streamed answers each take two of the nine entries, weighting the pick toward
    // them.
    static constexpr AnswerMode kMix[] = {AnswerMode::kStore, AnswerMode::kStore, AnswerMode::kErrors,
                                          AnswerMode::kEmpty, AnswerMode::kGarbage, AnswerMode::kNested,
                                          AnswerMode::kLate, AnswerMode::kStreamed, AnswerMode::kStreamed};
    mode = rng.pick(kMix);
    // The huge and, from strictness 6, malformed overrides come after the pick, so a malformed
    // answer can replace any drawn mode, a huge one included.
    if (rng.chance(3)) mode = AnswerMode::kHuge;
    if (options_.strictness >= 6 && rng.chance(5)) mode = AnswerMode::kMalformed;
  }
  // A late answer waits in the session first and is then given as a store answer.
  if (mode == AnswerMode::kLate) {
    session.lateWait(rng, options_.lateMaxMs);
    mode = AnswerMode::kStore;
  }

  auto answer = std::make_unique<Answer>();
  answer->session = &session;
  answer->uri = uri;
  answer->rng = rng.fork();
  // The record is zeroed before filling, so every field the generator leaves alone, such as read
  // and close for a non-streamed answer, is null.
  std::memset(static_cast<void*>(&response), 0, sizeof response);
  const std::shared_ptr<const Synthesizer> synthesizer = this->synthesizer();
  AnswerGenerator(synthesizer.get(), options_.strictness).fill(mode, *answer, response, uri, request.method, store_, rng);
  if (answer->streamed) {
    response.read = &CoreEntries::readStream;
    response.close = answer->hasClose ? &CoreEntries::closeStream : nullptr;
  }
  response.release = &CoreEntries::releaseResponse;
  AnswerBook& book = AnswerBook::process();
  // One lock covers registering the stream and adding the answer, so other holders of the book's
  // lock see both or neither.
  std::lock_guard lock(book.mutex());
  if (answer->streamed) {
    response.stream = answer.get();
    counters_.streamsOpened++;
  }
  // add fails when the same response address is still in the book, meaning the plug-in passed a
  // record it had not yet released.
  if (!book.add(&response, std::move(answer)))
    violation("SendRequest " + uri + ": the response record of an earlier request was reused before it was released");
}

void ValidatorCore::answerExternal(CoreSession& session, ExternalResponse& response, const ExternalRequest& request) {
  const std::string url = request.url;
  Random& rng = threadRandom();
  ExternalMode mode = externalMode_.load();
  // External answers mix the same way, each mode listed once and with no malformed override.
  if (mode == ExternalMode::kMixed) {
    static constexpr ExternalMode kMix[] = {ExternalMode::kNormal, ExternalMode::kFailures, ExternalMode::kGarbage,
                                            ExternalMode::kNullBlocks, ExternalMode::kLate};
    mode = rng.pick(kMix);
    if (rng.chance(3)) mode = ExternalMode::kHuge;
  }
  if (mode == ExternalMode::kLate) {
    session.lateWait(rng, options_.lateMaxMs);
    mode = ExternalMode::kNormal;
  }
  auto answer = std::make_unique<ExternalAnswer>();
  answer->session = &session;
  std::memset(static_cast<void*>(&response), 0, sizeof response);
  const std::shared_ptr<const Synthesizer> synthesizer = this->synthesizer();
  ExternalAnswerGenerator(synthesizer.get()).fill(mode, *answer, response, rng);
  response.release = &CoreEntries::releaseExternal;
  AnswerBook& book = AnswerBook::process();
  std::lock_guard lock(book.mutex());
  if (!book.addExternal(&response, std::move(answer)))
    violation("SendExternalRequest " + url + ": the response record of an earlier request was reused before it was released");
}

}  // namespace qor::validator
