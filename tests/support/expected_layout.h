// What the bulletins and consoles share, written out the long way from their layouts, for the
// tests to build the bytes they expect. Independent of the code under test.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace expected {

inline const std::string kEsc = "\x1b";

inline std::string Spaces(std::size_t count) {
  return std::string(count, ' ');
}

inline std::string Dots(std::size_t count) {
  return std::string(count, '.');
}

// The head of a ranked row: `lead`, a space (which a three-digit place takes for itself), the
// green place number, a yellow dot and space, the name, then the second text in yellow.
inline std::string RowHead(const std::string& lead, const std::string& place,
                           const std::string& name, const std::string& second_text) {
  return lead + (place.size() < 3 ? " " : "") + kEsc + "[32m" + place + kEsc + "[0;33m. " + kEsc +
         "[0m" + name + kEsc + "[33m" + second_text;
}

// `lead`, the yellow credit name, then the version and the authors, and the line end.
inline std::string CreditLine(const std::string& lead, const std::string& credit) {
  return lead + kEsc + "[33m" + credit + " " + kEsc + "[32mv" + kEsc + "[35m1" + kEsc + "[32m." +
         kEsc + "[35m01 " + kEsc + "[31m- " + kEsc + "[0mVOSK" + kEsc + "[33m/" + kEsc +
         "[0mMURTA " + kEsc + "[33min " + kEsc + "[0m09" + kEsc + "[32m/" + kEsc + "[0m94" + kEsc +
         "[0m\r\n";
}

// Counts of places that end a program's run before any file is touched: with its usage line,
// status 1 and a stderr line saying what was wrong (`why`, after the program's name and a
// colon), or silently with status 0 where `why` is empty (a count of 0).
struct CountThatEndsTheRun {
  std::vector<std::string> args;
  std::string why;
};
inline const std::vector<CountThatEndsTheRun> kCountsThatEndTheRun = {
    {{}, "no count of places given"},
    {{"abc"}, "count of places \"abc\" is not a number"},
    {{"25x"}, "count of places \"25x\" is not a number"},
    {{"-3"}, "count of places \"-3\" is negative"},
    {{" -$0A"}, "count of places \" -$0A\" is negative"},
    {{"--3"}, "count of places \"--3\" is not a number"},
    {{"- 3"}, "count of places \"- 3\" is not a number"},
    {{"+"}, "count of places \"+\" is not a number"},
    {{"-"}, "count of places \"-\" is not a number"},
    {{""}, "count of places \"\" is not a number"},
    {{"  "}, "count of places \"  \" is not a number"},
    {{"$"}, "count of places \"$\" is not a number"},
    {{"0"}, ""},
    {{"-0"}, ""},
    {{"$0"}, ""},
    {{"000"}, ""},
};

// The console when USERS.DAT is not there.
inline const std::string kMissingUsers = "\r\nProgram Terminated! USERS.DAT not found!\r\n";

}  // namespace expected
