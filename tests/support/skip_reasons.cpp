#include "skip_reasons.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace testkit {
namespace {

// CTest's JUnit text with its entities (named and numeric) taken back to bytes.
std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos) {
      out += text[i];
      continue;
    }
    const std::string_view entity = text.substr(i + 1, end - i - 1);
    if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "amp") {
      out += '&';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity == "apos") {
      out += '\'';
    } else if (entity.starts_with('#')) {
      // A character by its number: kept when it is ASCII, else shown as '?'.
      const bool hex = entity.starts_with("#x");
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      unsigned code = 0;
      const auto [stop, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      const bool ascii =
          error == std::errc() && stop == digits.data() + digits.size() && code < 0x80;
      out += ascii ? static_cast<char>(code) : '?';
    } else {
      out += text[i];
      continue;
    }
    i = end;
  }
  return out;
}

// The value of attribute `name` in the start tag `tag`, unescaped; empty when it is not there.
std::string Attribute(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t start = tag.find(key);
  if (start == std::string_view::npos) return "";
  const std::size_t from = start + key.size();
  const std::size_t end = tag.find('"', from);
  return Unescaped(tag.substr(from, end == std::string_view::npos ? end : end - from));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

// GoogleTest prints a skip as "FILE:LINE: Skipped", the message's lines, then "[  SKIPPED ]".
std::string ReasonIn(std::string_view output, const std::string& fallback) {
  const std::vector<std::string_view> lines = Lines(output);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].ends_with(": Skipped")) continue;
    std::string reason;
    for (std::size_t j = i + 1; j < lines.size() && !lines[j].starts_with("[  SKIPPED ]"); ++j) {
      if (lines[j].empty()) continue;
      if (!reason.empty()) reason += ' ';
      reason += lines[j];
    }
    return reason.empty() ? "no reason given" : reason;
  }
  for (std::size_t i = lines.size(); i > 0; --i) {
    if (!lines[i - 1].empty()) return std::string(lines[i - 1]);
  }
  return fallback;
}

}  // namespace

std::vector<SkipReason> SkipReasons(std::string_view junit) {
  std::vector<SkipReason> reasons;
  for (std::size_t at = junit.find("<testcase "); at != std::string_view::npos;
       at = junit.find("<testcase ", at + 1)) {
    const std::size_t tag_end = junit.find('>', at);
    if (tag_end == std::string_view::npos) break;
    const std::string_view tag = junit.substr(at, tag_end - at);
    if (tag.ends_with('/')) continue;  // a test with nothing inside was not skipped
    const std::size_t close = junit.find("</testcase>", tag_end);
    const std::string_view body =
        junit.substr(tag_end + 1, close == std::string_view::npos ? close : close - tag_end - 1);
    const std::size_t skipped = body.find("<skipped");
    if (skipped == std::string_view::npos) continue;
    const std::string_view skipped_tag = body.substr(skipped, body.find('>', skipped) - skipped);
    std::string_view output;
    if (const std::size_t out = body.find("<system-out>"); out != std::string_view::npos) {
      const std::size_t from = out + std::string_view("<system-out>").size();
      output = body.substr(from, body.find("</system-out>", from) - from);
    }
    const std::string reason = ReasonIn(Unescaped(output), Attribute(skipped_tag, "message"));
    const std::string name = Attribute(tag, "name");
    bool grouped = false;
    for (SkipReason& known : reasons) {
      if (known.reason != reason) continue;
      known.tests.push_back(name);
      grouped = true;
      break;
    }
    if (!grouped) reasons.push_back({reason, {name}});
  }
  return reasons;
}

std::string SkipReport(const std::vector<SkipReason>& reasons) {
  std::size_t skipped = 0;
  for (const SkipReason& reason : reasons) skipped += reason.tests.size();
  if (skipped == 0) return "No test was skipped.\n";
  std::string report = "Why the " + std::to_string(skipped) +
                       (skipped == 1 ? " skipped test was" : " skipped tests were") + " skipped:\n";
  for (const SkipReason& reason : reasons) {
    report += "  " + reason.reason + ": " + reason.tests.front();
    if (reason.tests.size() > 1) {
      report += " and " + std::to_string(reason.tests.size() - 1) + " more";
    }
    report += '\n';
  }
  return report;
}

}  // namespace testkit
