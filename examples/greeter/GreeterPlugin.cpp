// GreeterPlugin: registration, the watch and the one function.
#include "GreeterPlugin.h"

#include "dispatch/ApiDispatcher.h"

#include <mutex>

namespace qor::examples {

// Registers the enumeration and both records under the names clients see, the event that carries a
// Greeting, and the two functions bound to this object's members.
void GreeterPlugin::RegisterApi() {
  registerEnumeration<GreetingTone>("GreetingTone")
      .value("Plain", GreetingTone::Plain)
      .value("Friendly", GreetingTone::Friendly)
      .value("Formal", GreetingTone::Formal);
  registerRecord<Greeting>("Greeting")
      .field("text", &Greeting::text)
      .field("tone", &Greeting::tone)
      .field("count", &Greeting::count);
  registerRecord<Opening>("Opening").field("text", &Opening::text);
  registerEvent<Greeting>(kGreetedEvent, "Sent for every greeting made.");
  // GET binds greet; its two parameters come from the query, in the order name then tone.
  dispatcher()
      .registerFunction(HttpMethod::Get, kGreetingUri, this, &GreeterPlugin::greet)
      .queryArgument("name", "Who to greet.")
      .queryArgument("tone", "How to greet: Plain, Friendly or Formal.")
      .description("Greets someone by name.");
  // PUT binds setOpening; the name comes from the path variable in kOpeningUri and the opening
  // from the JSON body.
  dispatcher()
      .registerFunction(HttpMethod::Put, kOpeningUri, this, &GreeterPlugin::setOpening)
      .argument("name", ArgumentLocation::Path, "Whose greetings begin with it.")
      .argument("opening", ArgumentLocation::Body, "The opening, a JSON QorGreeterOpening record.")
      .description("Sets the words someone's greetings begin with.");
}

bool GreeterPlugin::OnStart() {
  // The callback runs on a core thread other than the one serving function calls, so onSalutation
  // takes mutex_ before touching salutation_.
  Watch<std::string>(std::string(kSalutationUri),
                     [this](const std::string& uri, ResourceEventType type, const std::string& salutation) {
                       onSalutation(uri, type, salutation);
                     });
  return true;
}

void GreeterPlugin::onSalutation(const std::string&, ResourceEventType type, const std::string& salutation) {
  std::lock_guard<platform::Mutex> lock(mutex_);
  // A deleted resource or an empty value falls back to "Hello", so greetings never begin with an
  // empty word.
  salutation_ = type == ResourceEventType::Delete || salutation.empty() ? "Hello" : salutation;
}

FunctionResult<Greeting> GreeterPlugin::greet(std::string name, GreetingTone tone) {
  if (name.empty()) return FunctionResult<Greeting>::fail("Whom should I greet? Give a name.", 400);
  Greeting greeting;
  greeting.tone = tone;
  {
    std::lock_guard<platform::Mutex> lock(mutex_);
    // Formal tone ignores the watched salutation, but a personal opening stored for this name
    // still replaces "Good day".
    std::string opening = tone == GreetingTone::Formal ? "Good day" : salutation_;
    // setOpening keeps at most one entry per name, so at most one entry matches here.
    for (const auto& [who, text] : openings_) {
      if (who == name) opening = text;
    }
    greeting.text = opening + ", " + name + (tone == GreetingTone::Friendly ? "!" : ".");
    // Incremented under the lock, so concurrent calls each get their own number; the first
    // greeting has count 1.
    greeting.count = ++count_;
  }
  // The greeting is the caller's answer whether or not the event went out.
  static_cast<void>(SendEvent(kGreetedEvent, greeting));
  return FunctionResult<Greeting>::ok(std::move(greeting));
}

FunctionResult<Opening> GreeterPlugin::setOpening(std::string name, Opening opening) {
  if (name.empty() || name.size() > kMaxOpeningText) {
    return FunctionResult<Opening>::fail("Give a name of 1 to 64 bytes.", 400);
  }
  if (opening.text.empty() || opening.text.size() > kMaxOpeningText) {
    return FunctionResult<Opening>::fail("Give an opening text of 1 to 64 bytes.", 400);
  }
  std::lock_guard<platform::Mutex> lock(mutex_);
  // Removing the name's old entry first means that setting an existing name again never evicts
  // anyone, and that name moves to the end as the most recently set.
  std::erase_if(openings_, [&name](const auto& entry) { return entry.first == name; });
  // With kMaxOpenings other names already stored, the least recently set one, at the front, is
  // dropped to make room.
  if (openings_.size() == kMaxOpenings) openings_.erase(openings_.begin());
  openings_.emplace_back(std::move(name), opening.text);
  return FunctionResult<Opening>::ok(std::move(opening));
}

}  // namespace qor::examples
