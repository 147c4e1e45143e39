// @CLASS@: the @SHORT@ plug-in. It serves one function, GET
// "/@SHORT@/v1/echo" with the query argument "text", whose result is an Echo
// record, and sends the event "On@PREFIX@Echoed" with every echo it makes.
#pragma once

#include "dispatch/FunctionResult.h"
#include "platform/Mutex.h"
#include "runtime/PluginBase.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace @NAMESPACE@ {

// The function's result and the event's payload.
struct Echo {
  std::string text;
  std::uint32_t length = 0;  // bytes in text
  std::uint32_t count = 0;   // echoes made since the plug-in started
};

inline constexpr std::string_view kShortName = "@SHORT@";
inline constexpr std::string_view kEchoUri = "/@SHORT@/v1/echo";
inline constexpr std::string_view kEchoedEvent = "On@PREFIX@Echoed";

class @CLASS@ final : public qor::PluginBase {
 public:
  // The record, the event and the function.
  void RegisterApi() override;
  // Runs when the core starts the plug-in; false refuses the start.
  bool OnStart() override;

  // The text back with its length; an empty text is refused with 400.
  qor::FunctionResult<Echo> echo(std::string text);

 private:
  // Calls come on several of the core's threads at once.
  qor::platform::Mutex mutex_;
  std::uint32_t count_ = 0;
};

}  // namespace @NAMESPACE@
