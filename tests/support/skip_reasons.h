// Why the tests of a CTest run were skipped, read from the JUnit file CTest writes, so that a
// run can end with each reason once instead of only under `ctest -V`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// A reason a skipped test gave, and the tests that gave it, in the order of the run.
struct SkipReason {
  std::string reason;
  std::vector<std::string> tests;
};

// The skipped tests of a CTest JUnit file, grouped by their reasons in the order each reason
// first came. A GoogleTest skip gives its message; a test that CTest took as skipped by its
// exit status gives its last line of output; one with neither gives CTest's own word.
std::vector<SkipReason> SkipReasons(std::string_view junit);

// The lines that end a run: each reason once, with how many tests gave it and the first of
// them; one line when no test was skipped.
std::string SkipReport(const std::vector<SkipReason>& reasons);

}  // namespace testkit
