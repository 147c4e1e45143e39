// PluginLog: the one way plug-in code writes to the log.
//
//   logMessage(LogLevel::Warn, kLogGroupNet, "service %s answered %d", url, status);
//
// Levels (LogRecord.h), least to most severe: Okay (routine), Warn, Error,
// Always (written whatever the threshold). Groups are a mask of the group
// bits in LogRecord.h (kLogGroupDbg, kLogGroupGen, kLogGroupNet, ...; 0 for
// none); a group the log suppresses drops the line. Once the core has started
// the plug-in, every line also goes to the core's Log entry, which stamps it
// with the time and the plug-in's name (the development host shows it under
// GET /logs) until the plug-in object is destroyed; before Start lines reach
// only the process's own targets.
//
// Threads: callable from any thread, also from handlers, watches and event
// deliveries, and while holding the plug-in's own locks (the log takes its
// own lock, which no core call is made under except the Log entry). Never
// fails; a message longer than 4,095 characters is cut. The format is
// printf's, checked by the compiler.
#pragma once

#include "logging/LogRecord.h"

#include <cstdarg>

namespace qor {

void logMessage(LogLevel level, LogGroupMask groups, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for an argument list already started (va_start).
void logMessageV(LogLevel level, LogGroupMask groups, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

}  // namespace qor
