// @CLASS@: registration and the one function.
#include "@CLASS@.h"

#include "dispatch/ApiDispatcher.h"
#include "logging/PluginLog.h"

#include <mutex>

namespace @NAMESPACE@ {

void @CLASS@::RegisterApi() {
  // Named after the plug-in: the type is "@PREFIX@Echo".
  registerRecord<Echo>("Echo")
      .field("text", &Echo::text)
      .field("length", &Echo::length)
      .field("count", &Echo::count);
  registerEvent<Echo>(kEchoedEvent, "Sent for every echo made.");
  dispatcher()
      .registerFunction(qor::HttpMethod::Get, kEchoUri, this, &@CLASS@::echo)
      .queryArgument("text", "What to echo.")
      .description("Answers the text with its length.");
}

bool @CLASS@::OnStart() {
  qor::logMessage(qor::LogLevel::Okay, qor::kLogGroupGen, "%s started", std::string(kShortName).c_str());
  return true;
}

qor::FunctionResult<Echo> @CLASS@::echo(std::string text) {
  if (text.empty()) return qor::FunctionResult<Echo>::fail("Nothing to echo: give a text.", 400);
  Echo answer;
  answer.length = static_cast<std::uint32_t>(text.size());
  answer.text = std::move(text);
  {
    std::lock_guard<qor::platform::Mutex> lock(mutex_);
    answer.count = ++count_;
  }
  // No lock is held while calling the core; the answer stands whether or not
  // the event went out.
  static_cast<void>(SendEvent(kEchoedEvent, answer));
  return qor::FunctionResult<Echo>::ok(std::move(answer));
}

}  // namespace @NAMESPACE@
