#include "devtools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace devtools {
namespace {

// How long the browser may take to answer one command.
constexpr auto kAnswerTime = std::chrono::seconds(60);

const Json kNull;

struct Reader {
  std::string_view text;
  std::size_t at = 0;

  void Space() {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
      ++at;
    }
  }
  bool Take(char c) {
    Space();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
};

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool ReadHex4(Reader& r, unsigned long& code) {
  if (r.at + 4 > r.text.size()) return false;
  const std::string digits(r.text.substr(r.at, 4));
  char* end = nullptr;
  code = std::strtoul(digits.c_str(), &end, 16);
  r.at += 4;
  return end == digits.c_str() + 4;
}

bool ReadString(Reader& r, std::string& out) {
  if (!r.Take('"')) return false;
  while (r.at < r.text.size()) {
    const char c = r.text[r.at++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (r.at == r.text.size()) return false;
    const char e = r.text[r.at++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        unsigned long code = 0;
        if (!ReadHex4(r, code)) return false;
        if (code >= 0xD800 && code < 0xDC00 && r.text.substr(r.at, 2) == "\\u") {
          r.at += 2;
          unsigned long low = 0;
          if (!ReadHex4(r, low)) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        break;
      }
      default:
        out += e;
        break;
    }
  }
  return false;
}

bool ReadValue(Reader& r, Json& value, int depth) {
  if (depth > 64) return false;
  r.Space();
  if (r.at == r.text.size()) return false;
  const char c = r.text[r.at];
  if (c == '"') {
    value.kind = Json::Kind::String;
    return ReadString(r, value.text);
  }
  if (r.Take('{')) {
    value.kind = Json::Kind::Object;
    if (r.Take('}')) return true;
    do {
      std::string key;
      Json member;
      r.Space();
      if (!ReadString(r, key) || !r.Take(':') || !ReadValue(r, member, depth + 1)) return false;
      value.members.push_back({std::move(key), std::move(member)});
    } while (r.Take(','));
    return r.Take('}');
  }
  if (r.Take('[')) {
    value.kind = Json::Kind::Array;
    if (r.Take(']')) return true;
    do {
      Json item;
      if (!ReadValue(r, item, depth + 1)) return false;
      value.items.push_back(std::move(item));
    } while (r.Take(','));
    return r.Take(']');
  }
  for (std::string_view word : {"true", "false", "null"}) {
    if (r.text.substr(r.at, word.size()) == word) {
      r.at += word.size();
      value.kind = word == "null" ? Json::Kind::Null : Json::Kind::Bool;
      value.text = word;
      return true;
    }
  }
  const std::size_t start = r.at;
  while (r.at < r.text.size() &&
         std::string_view("+-0123456789.eE").find(r.text[r.at]) != std::string_view::npos) {
    ++r.at;
  }
  value.kind = Json::Kind::Number;
  value.text = r.text.substr(start, r.at - start);
  return r.at > start;
}

}  // namespace

const Json& Json::operator[](std::string_view key) const {
  for (const JsonMember& member : members) {
    if (member.name == key) return member.value;
  }
  return kNull;
}

double Json::Number() const {
  return std::strtod(text.c_str(), nullptr);
}

std::optional<Json> ParseJson(std::string_view text) {
  Reader r{text};
  Json value;
  if (!ReadValue(r, value, 0)) return std::nullopt;
  r.Space();
  if (r.at != text.size()) return std::nullopt;
  return value;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string FindChromium() {
  if (access("/usr/bin/chromium", X_OK) == 0) return "/usr/bin/chromium";
  if (testkit::HaveTool("chromium")) return "chromium";
  return "";
}

Browser::Browser(const std::string& binary, const std::vector<std::string>& options) {
  // A browser that has gone away shows as a failed write, not as the end of the test.
  signal(SIGPIPE, SIG_IGN);
  int commands[2];
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::vector<std::string> args = {binary,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile_.path().string(),
                                   "--remote-debugging-pipe"};
  // The browser's sandbox refuses to run as root; as anyone else it stays on.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("about:blank");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  const std::string log = (profile_.path() / "browser.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(commands[0]);
  close(answers[1]);
  to_browser_ = commands[1];
  from_browser_ = answers[0];
  if (spawned != 0) {
    pid_ = -1;
    error_ = "could not start " + binary;
    return;
  }
  const Json target = Call("Target.createTarget", R"({"url":"about:blank"})", false);
  if (!error_.empty()) return;
  const Json attached =
      Call("Target.attachToTarget",
           R"({"targetId":)" + Quoted(target["targetId"].text) + R"(,"flatten":true})", false);
  if (!error_.empty()) return;
  session_ = attached["sessionId"].text;
  Page("Network.enable");
  Page("Page.enable");
  Page("Page.setLifecycleEventsEnabled", R"({"enabled":true})");
}

Browser::~Browser() {
  if (pid_ > 0 && error_.empty()) Call("Browser.close", "{}", false);
  if (to_browser_ >= 0) close(to_browser_);
  if (from_browser_ >= 0) close(from_browser_);
  if (pid_ <= 0) return;
  // A browser that does not close by itself within a few seconds is ended.
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    usleep(100 * 1000);
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::optional<Json> Browser::Receive() {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
  while (true) {
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      const std::string message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      std::optional<Json> parsed = ParseJson(message);
      if (!parsed) error_ = "unreadable message: " + message.substr(0, 200);
      return parsed;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error_ = "the browser did not answer";
      return std::nullopt;
    }
    pollfd ready{from_browser_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(from_browser_, buffer, sizeof buffer);
    if (got <= 0) {
      error_ = "the browser went away";
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void Browser::Notice(const Json& message) {
  const std::string& method = message["method"].text;
  if (method == "Network.requestWillBeSent") {
    requests_.push_back(message["params"]["request"]["url"].text);
  } else if (method == "Page.lifecycleEvent" && message["params"]["name"].text == "networkIdle") {
    idle_ = true;
  }
}

Json Browser::Call(std::string_view method, std::string_view params, bool on_page) {
  if (!error_.empty()) return kNull;
  const int id = ++next_id_;
  std::string message = R"({"id":)" + std::to_string(id) + R"(,"method":)" + Quoted(method) +
                        R"(,"params":)" + std::string(params);
  if (on_page) message += R"(,"sessionId":)" + Quoted(session_);
  message += '}';
  message += '\0';
  std::string_view left = message;
  while (!left.empty()) {
    const ssize_t put = write(to_browser_, left.data(), left.size());
    if (put <= 0) {
      error_ = "could not write to the browser";
      return kNull;
    }
    left.remove_prefix(static_cast<std::size_t>(put));
  }
  while (true) {
    std::optional<Json> answer = Receive();
    if (!answer) return kNull;
    if ((*answer)["id"].text != std::to_string(id)) {
      Notice(*answer);
      continue;
    }
    if ((*answer)["error"].kind != Json::Kind::Null) {
      error_ = std::string(method) + ": " + (*answer)["error"]["message"].text;
      return kNull;
    }
    return (*answer)["result"];
  }
}

Json Browser::Page(std::string_view method, std::string_view params) {
  return Call(method, params, true);
}

bool Browser::Load(const std::filesystem::path& file) {
  requests_.clear();
  idle_ = false;
  Page("Page.navigate", R"({"url":)" + Quoted("file://" + file.string()) + "}");
  // Loaded and then quiet for a while, so that what the page asks for after its load event
  // (an icon) is seen too.
  while (error_.empty() && !idle_) {
    std::optional<Json> message = Receive();
    if (message) Notice(*message);
  }
  return error_.empty();
}

std::string Browser::Evaluate(std::string_view script, bool await) {
  const Json result = Page("Runtime.evaluate", R"({"expression":)" + Quoted(script) +
                                                   R"(,"returnByValue":true,"awaitPromise":)" +
                                                   (await ? "true" : "false") + "}");
  if (result["exceptionDetails"].kind != Json::Kind::Null) {
    error_ = "script failed: " + result["exceptionDetails"]["exception"]["description"].text;
    return "";
  }
  return result["result"]["value"].text;
}

}  // namespace devtools
