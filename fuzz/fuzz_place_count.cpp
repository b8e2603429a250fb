// Arbitrary bytes as the place count argument, against a plain model of its syntax: leading
// spaces, an optional sign, decimal digits or "$" and hex digits, any length. Zero ends the
// run, 1 to 100 are counts, larger numbers are 100, anything else (negative, no number) is
// the usage line.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run/place_count.h"
#include "scratch.h"

namespace {

std::optional<int> Model(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  const std::string_view digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (text.empty() || text.find_first_not_of(digits) != std::string_view::npos) return {};
  const std::size_t significant = text.find_first_not_of('0');
  if (significant == std::string_view::npos) return 0;
  if (negative) return {};
  const std::string rest(text.substr(significant));
  if (rest.size() > 3) return 100;
  return std::min(100, static_cast<int>(std::stoi(rest, nullptr, hex ? 16 : 10)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view argument(reinterpret_cast<const char*>(data), size);
  const std::optional<int> got = bbsrank::ParsePlaceCount(argument);
  const std::optional<int> want = Model(argument);
  fuzz::Require(!got || (*got >= 0 && *got <= 100), "a count is 0 to 100");
  fuzz::Require(got == want, "the count agrees with the model");
  return 0;
}
