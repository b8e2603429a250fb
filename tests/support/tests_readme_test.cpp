// tests/README.md is where a reader finds each driver and what it checks: every driver the
// build makes has its row there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

TEST(TestsReadme, NamesEveryDriver) {
  std::ifstream in(BBSRANK_TESTS_README, std::ios::binary);
  ASSERT_TRUE(in) << BBSRANK_TESTS_README;
  const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The table of drivers: from its heading to the end of the table.
  const std::size_t start = readme.find("| Driver | Concern |");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = readme.find("\n\n", start);
  const std::string table = readme.substr(start, end - start);
  std::istringstream drivers(BBSRANK_TEST_DRIVERS);
  int count = 0;
  for (std::string driver; drivers >> driver; ++count) {
    EXPECT_NE(table.find("`" + driver + "`"), std::string::npos)
        << driver << " has no row in tests/README.md's table of drivers";
  }
  EXPECT_GT(count, 20);
}

}  // namespace
