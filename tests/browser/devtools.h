// A headless Chromium driven through its DevTools protocol over a pipe: JSON messages ended
// by a NUL byte, written to the browser's descriptor 3 and read from its descriptor 4.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testkit.h"

namespace devtools {

struct JsonMember;

// A JSON value, as much of it as the tests read.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;  // a string's characters as UTF-8, a number's digits, "true"/"false"
  std::vector<Json> items;
  std::vector<JsonMember> members;

  // The member `key`; a null value when there is none.
  const Json& operator[](std::string_view key) const;
  double Number() const;
};

struct JsonMember {
  std::string name;
  Json value;
};

// Nothing when `text` is not one JSON value.
std::optional<Json> ParseJson(std::string_view text);

// `text` as a JSON string, quotes included.
std::string Quoted(std::string_view text);

// The browser's binary: /usr/bin/chromium, or chromium on PATH; empty when there is none.
std::string FindChromium();

class Browser {
 public:
  // Starts the browser with an empty profile and `options` of its own (a device scale
  // factor) and opens one blank page; error() says why when it could not.
  explicit Browser(const std::string& binary, const std::vector<std::string>& options = {});
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;
  ~Browser();

  const std::string& error() const { return error_; }

  // Sends a command to the page (`params` a JSON object) and waits for its answer's
  // "result"; a protocol error or a silent browser sets error() and gives a null.
  Json Page(std::string_view method, std::string_view params = "{}");

  // Loads `file` and waits until it is loaded and its network has been idle for a while.
  bool Load(const std::filesystem::path& file);

  // The addresses the page asked for since the last Load began, the page's own included.
  const std::vector<std::string>& requests() const { return requests_; }

  // Evaluates `script` in the page; its value, which must be a string (or, awaited, a promise
  // of one).
  std::string Evaluate(std::string_view script, bool await = false);

 private:
  Json Call(std::string_view method, std::string_view params, bool on_page);
  std::optional<Json> Receive();
  void Notice(const Json& message);

  testkit::TempDir profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string pending_;
  int next_id_ = 0;
  std::string session_;
  std::string error_;
  std::vector<std::string> requests_;
  bool idle_ = false;
};

}  // namespace devtools
