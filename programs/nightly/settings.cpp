#include "settings.h"

namespace bbsrank::nightly {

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

}  // namespace bbsrank::nightly
