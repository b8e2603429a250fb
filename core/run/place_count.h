// The number of places, from the command line.
#pragma once

#include <optional>
#include <string_view>

namespace bbsrank {

// Leading spaces, an optional sign, then decimal digits or "$" and hexadecimal digits.
// Returns 0 for zero (the run ends silently), 1 to 100 for that many places, 100 for any
// larger number, and nothing for a negative number or a text that is no number (the run
// shows its usage line).
std::optional<int> ParsePlaceCount(std::string_view argument);

}  // namespace bbsrank
