// Report: text lines and the JSON document.
#include "validator/Report.h"

#include <cmath>
#include <cstdio>

namespace qor::validator {

// A linear scan of tests; each summary line and each JSON document calls it once per status.
std::size_t RunSummary::count(TestRecord::Status status) const {
  std::size_t n = 0;
  for (const TestRecord& t : tests) n += t.status == status ? 1 : 0;
  return n;
}

// "?" covers a value outside the three enumerators, such as an integer cast to Status.
const char* statusWord(TestRecord::Status status) {
  switch (status) {
    case TestRecord::kPassed: return "passed";
    case TestRecord::kFailed: return "failed";
    case TestRecord::kSkipped: return "skipped";
  }
  return "?";
}

std::string testLine(const TestRecord& record) {
  // Indexed by status, so the tags must stay in the enum's order: kPassed 0, kFailed 1, kSkipped
  // 2.
  static constexpr const char* kTags[] = {"PASS", "FAIL", "SKIP"};
  char head[160];
  // Tag padded to 4, name to 28, seconds to width 6 with two decimals; a name too long for the
  // 160-byte head is cut, while the reason is always appended whole.
  std::snprintf(head, sizeof head, "%-4s  %-28s %6.2f s  ", kTags[record.status], record.name.c_str(), record.seconds);
  return head + record.reason;
}

std::string summaryLine(const RunSummary& summary) {
  char seconds[32];
  // One decimal: 12.345 becomes "12.3".
  std::snprintf(seconds, sizeof seconds, "%.1f", summary.seconds);
  return "qor_validate: " + summary.library + " at strictness " + std::to_string(summary.strictness) + " (seed " +
         std::to_string(summary.seed) + "): " + std::to_string(summary.tests.size()) + " tests, " +
         std::to_string(summary.count(TestRecord::kPassed)) + " passed, " +
         std::to_string(summary.count(TestRecord::kFailed)) + " failed, " +
         std::to_string(summary.count(TestRecord::kSkipped)) + " skipped in " + seconds + " s";
}

std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  std::size_t i = 0;
  auto escapeByte = [&](unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    out += hex;
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      escapeByte(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // Keep a well-formed UTF-8 sequence; escape the bytes of anything else.
      std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
      // The sequence must fit in the text and each trailing byte must match 10xxxxxx; a cut
      // "\xE2\x82" at the end fails, so 0xE2 is escaped and the loop then meets 0x82 alone and
      // escapes it too.
      bool ok = n != 0 && i + n <= text.size();
      for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(text, i, n);
        i += n;
      } else {
        escapeByte(c);
        ++i;
      }
    }
  }
  out += '"';
  return out;
}

namespace {
std::string number(double value) {
  // JSON has no literal for NaN or infinity, so they become null.
  if (!std::isfinite(value)) return "null";
  char text[64];
  // Six significant digits: 0.0123456789 becomes "0.0123457".
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}
}  // namespace

std::string toJsonReport(const RunSummary& summary) {
  std::string out = "{\n";
  out += "  \"library\": " + jsonQuote(summary.library) + ",\n";
  out += "  \"strictness\": " + std::to_string(summary.strictness) + ",\n";
  out += "  \"seed\": " + std::to_string(summary.seed) + ",\n";
  out += "  \"coreVersion\": " + jsonQuote(summary.coreVersion) + ",\n";
  out += "  \"passed\": " + std::to_string(summary.count(TestRecord::kPassed)) + ",\n";
  out += "  \"failed\": " + std::to_string(summary.count(TestRecord::kFailed)) + ",\n";
  out += "  \"skipped\": " + std::to_string(summary.count(TestRecord::kSkipped)) + ",\n";
  out += "  \"seconds\": " + number(summary.seconds) + ",\n";
  out += "  \"tests\": [";
  for (std::size_t i = 0; i < summary.tests.size(); ++i) {
    const TestRecord& t = summary.tests[i];
    // Only entries after the first open with a comma, so none trails; an empty list comes out as
    // "[\n  ]".
    out += i == 0 ? "\n" : ",\n";
    out += "    {\"name\": " + jsonQuote(t.name) + ", \"level\": " + std::to_string(t.level) +
           ", \"status\": " + jsonQuote(statusWord(t.status)) + ", \"seconds\": " + number(t.seconds) +
           ", \"reason\": " + jsonQuote(t.reason);
    out += ", \"notes\": [";
    for (std::size_t n = 0; n < t.notes.size(); ++n) out += (n == 0 ? "" : ", ") + jsonQuote(t.notes[n]);
    out += "], \"metrics\": {";
    bool first = true;
    // std::map keeps the keys sorted, so metrics appear in key order whatever order they were
    // recorded in.
    for (const auto& [key, value] : t.metrics) {
      out += (first ? "" : ", ") + jsonQuote(key) + ": " + number(value);
      first = false;
    }
    out += "}";
    // notes and metrics are always written, possibly empty; output and calls appear only when they
    // hold something.
    if (!t.output.empty()) out += ", \"output\": " + jsonQuote(t.output);
    if (!t.calls.empty()) {
      out += ", \"calls\": [";
      for (std::size_t n = 0; n < t.calls.size(); ++n) out += (n == 0 ? "" : ", ") + jsonQuote(t.calls[n]);
      out += "]";
    }
    out += "}";
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace qor::validator
