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

// The first steps of every program that takes a place count: the user file must be there
// (else the not-found message), an argument must be given and be a count (else the usage
// lines), and a count of 0 ends the run silently. Returns the places to rank, or nothing
// when the run is already over; it then ends with exit status 0.
std::optional<int> PlacesToRank(int argc, char* argv[], std::string_view usage_line);

}  // namespace bbsrank
