// GreeterPlugin: the smallest plug-in worth writing, built on the framework
// alone. It serves two functions: GET "/qor-greeter/v1/greeting" with the
// query arguments "name" and "tone", whose result is a Greeting record, and
// PUT "/qor-greeter/v1/openings/{name}" with the path variable "name" and an
// Opening record as the JSON body (the words that person's greetings begin
// with). It watches the resource "/qor-greeter/v1/salutation" (the word
// everyone else's greetings begin with), and it sends the event
// "OnQorGreeterGreeted" with every greeting it makes.
#pragma once

#include "dispatch/FunctionResult.h"
#include "platform/Mutex.h"
#include "runtime/PluginBase.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::examples {

enum class GreetingTone : std::int32_t { Plain = 0, Friendly = 1, Formal = 2 };

struct Greeting {
  std::string text;
  GreetingTone tone = GreetingTone::Plain;
  std::uint32_t count = 0;  // greetings made since the plug-in started
};

// A personal opening: "Welcome back" greets Ada as "Welcome back, Ada.".
struct Opening {
  std::string text;
};

inline constexpr std::string_view kGreeterShortName = "qor-greeter";
inline constexpr std::string_view kGreetingUri = "/qor-greeter/v1/greeting";
inline constexpr std::string_view kOpeningUri = "/qor-greeter/v1/openings/{name}";
inline constexpr std::string_view kSalutationUri = "/qor-greeter/v1/salutation";
inline constexpr std::string_view kGreetedEvent = "OnQorGreeterGreeted";

class GreeterPlugin final : public PluginBase {
 public:
  // The records, the event and the function.
  void RegisterApi() override;
  // Watches the salutation.
  bool OnStart() override;

  // "Hello, Ada." (or "Hello, Ada!" when friendly, "Good day, Ada." when
  // formal); an empty name is refused with 400.
  FunctionResult<Greeting> greet(std::string name, GreetingTone tone);
  // Keeps `opening` for `name` (the most recent kMaxOpenings names) and
  // answers it; an empty name or text, or one longer than kMaxOpeningText
  // bytes, is refused with 400.
  FunctionResult<Opening> setOpening(std::string name, Opening opening);

  static constexpr std::size_t kMaxOpenings = 8;
  static constexpr std::size_t kMaxOpeningText = 64;

 private:
  void onSalutation(const std::string& uri, ResourceEventType type, const std::string& salutation);

  // Function calls and resource events come on different core threads.
  platform::Mutex mutex_;
  std::string salutation_ = "Hello";
  // Name and opening, the least recently set first.
  std::vector<std::pair<std::string, std::string>> openings_;
  std::uint32_t count_ = 0;
};

}  // namespace qor::examples
