#include "settings.h"

#include <algorithm>

#include "base/console.h"
#include "web/web_pages.h"

namespace bbsrank::nightly {
namespace {

bool EqualsLetterCaseAside(std::string_view text, std::string_view word) {
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

}  // namespace

Settings ReadSettings(
    const std::function<std::optional<std::string>(std::string_view)>& environment,
    std::string_view log_default) {
  Settings settings;
  for (const Setting& setting : kSettings) {
    const std::optional<std::string> value = environment(setting.name);
    std::string& field = settings.*setting.field;
    if (value && !value->empty()) {
      field = *value;
    } else {
      field = setting.fallback == "-" ? std::string(log_default) : std::string(setting.fallback);
    }
  }
  return settings;
}

std::string PagesSettingsProblem(const Settings& settings) {
  if (const std::string problem = PageTextProblem(settings.board_name); !problem.empty()) {
    return "BBSRANK_BOARD_NAME " + problem;
  }
  if (!PlainCopies(settings) && !EqualsLetterCaseAside(settings.plain, "no")) {
    return "BBSRANK_PLAIN: " + PlainText(settings.plain) + " is neither yes nor no";
  }
  return {};
}

bool PlainCopies(const Settings& settings) {
  return EqualsLetterCaseAside(settings.plain, "yes");
}

}  // namespace bbsrank::nightly
