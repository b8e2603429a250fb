// The report of why tests were skipped, read from the JUnit file CTest writes.
#include "skip_reasons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testkit::SkipReason;

// A test case as CTest writes it into its JUnit file.
std::string Case(const std::string& name, const std::string& status, const std::string& inside) {
  return "\t<testcase name=\"" + name + "\" classname=\"" + name + "\" time=\"0.01\" status=\"" +
         status + "\">\n" + inside + "\t</testcase>\n";
}

std::string GtestSkip(const std::string& name, const std::string& message_lines) {
  return "\t\t<skipped message=\"SKIP_REGULAR_EXPRESSION_MATCHED\"/>\n\t\t<system-out>Running "
         "main() from gtest_main.cc\n[ RUN      ] " +
         name + "\n/src/tests/x_test.cpp:12: Skipped\n" + message_lines + "[  SKIPPED ] " + name +
         " (0 ms)\n[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] " + name + "\n</system-out>\n";
}

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"(empty)\"\n\ttests=\"6\"\n\t>\n";

TEST(SkipReasons, EachReasonOnceWithItsTestsInTheOrderOfTheRun) {
  const std::string junit =
      kHead + Case("A.Passes", "run", "\t\t<system-out>[       OK ] A.Passes\n</system-out>\n") +
      Case("Windows.One", "notrun", GtestSkip("Windows.One", "only under wine\n")) +
      Case("Link.Sticky", "notrun",
           GtestSkip("Link.Sticky", "fs.protected_symlinks is off &amp; so &lt;untested&gt;\n")) +
      Case("Windows.Two", "notrun", GtestSkip("Windows.Two", "only under wine\n")) +
      Case("Install", "notrun",
           "\t\t<skipped message=\"SKIP_RETURN_CODE=77\"/>\n\t\t<system-out>lintian is not "
           "installed\n\n</system-out>\n") +
      Case("Quiet", "notrun", "\t\t<skipped message=\"SKIP_RETURN_CODE=77\"/>\n") +
      Case("Split", "notrun", GtestSkip("Split", "a reason\n\non two &quot;lines&quot;\n")) +
      Case("Bare", "notrun", GtestSkip("Bare", "\n")) + "</testsuite>\n";
  const std::vector<SkipReason> reasons = testkit::SkipReasons(junit);
  ASSERT_EQ(reasons.size(), 6u);
  EXPECT_EQ(reasons[0].reason, "only under wine");
  EXPECT_EQ(reasons[0].tests, (std::vector<std::string>{"Windows.One", "Windows.Two"}));
  EXPECT_EQ(reasons[1].reason, "fs.protected_symlinks is off & so <untested>");
  EXPECT_EQ(reasons[1].tests, std::vector<std::string>{"Link.Sticky"});
  EXPECT_EQ(reasons[2].reason, "lintian is not installed");
  EXPECT_EQ(reasons[3].reason, "SKIP_RETURN_CODE=77");
  EXPECT_EQ(reasons[3].tests, std::vector<std::string>{"Quiet"});
  EXPECT_EQ(reasons[4].reason, "a reason on two \"lines\"");
  EXPECT_EQ(reasons[5].reason, "no reason given");

  EXPECT_EQ(testkit::SkipReport(reasons),
            "Why the 7 skipped tests were skipped:\n"
            "  only under wine: Windows.One and 1 more\n"
            "  fs.protected_symlinks is off & so <untested>: Link.Sticky\n"
            "  lintian is not installed: Install\n"
            "  SKIP_RETURN_CODE=77: Quiet\n"
            "  a reason on two \"lines\": Split\n"
            "  no reason given: Bare\n");
}

TEST(SkipReasons, ARunWithoutSkipsSaysSoInOneLine) {
  const std::string junit =
      kHead + Case("A.Passes", "run", "\t\t<system-out>[       OK ] A.Passes\n</system-out>\n") +
      "\t<testcase name=\"Empty\" classname=\"Empty\" time=\"0\" status=\"run\"/>\n" +
      Case("A.Fails", "fail",
           "\t\t<failure message=\"Failed\"/>\n\t\t<system-out>x_test.cpp:3: Failure\n"
           "</system-out>\n") +
      "</testsuite>\n";
  EXPECT_TRUE(testkit::SkipReasons(junit).empty());
  EXPECT_EQ(testkit::SkipReport({}), "No test was skipped.\n");
  EXPECT_EQ(testkit::SkipReport({{"why", {"One"}}}),
            "Why the 1 skipped test was skipped:\n  why: One\n");
}

}  // namespace
