// Rows of an expected screen written by hand: whole rows of one cell, runs of equal rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testkit {

// A row of 80 cells of `c`.
inline std::string Full(char c) {
  return std::string(80, c);
}

// `count` rows of `row`.
inline std::vector<std::string> Repeated(std::size_t count, const std::string& row) {
  return std::vector<std::string>(count, row);
}

// The rows of `first`, then those of `then`.
inline std::vector<std::string> Then(std::vector<std::string> first,
                                     const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

}  // namespace testkit
