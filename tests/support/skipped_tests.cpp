// skipped_tests JUNIT_FILE: prints why the tests of the CTest run that wrote JUNIT_FILE
// (the test presets' outputJUnitFile) were skipped, each reason once.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "skip_reasons.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: skipped_tests JUNIT_FILE\n", stderr);
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "skipped_tests: %s: cannot be read; run the tests first\n", argv[1]);
    return 1;
  }
  const std::string junit{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::fputs(testkit::SkipReport(testkit::SkipReasons(junit)).c_str(), stdout);
  return 0;
}
