// The words the pages' headings take from the command line: what is refused, and why.
#include "web/web_pages.h"

#include <gtest/gtest.h>

#include <string>

namespace bbsrank {
namespace {

TEST(PageText, ANameOrTitleMustBeShortPrintableUtf8) {
  const std::string hundred = std::string(98, 'x') + "\xC3\xA9\xE2\x82\xAC";  // 100 characters
  const struct {
    const char* what;
    std::string text;
    std::string problem;
  } cases[] = {
      {"plain words", "Halvorine BBS", ""},
      {"markup is words too", "<b>Caf\xC3\xA9</b> & \"friends\"", ""},
      {"another script", "\xE6\x9D\xB1\xE4\xBA\xAC BBS", ""},
      {"a character of four bytes", "BBS \xF0\x9F\x93\x9E", ""},
      {"a hundred characters", hundred, ""},
      {"a hundred and one", hundred + "x", "is 101 characters long; at most 100"},
      {"code page 437", "Caf\x82", "is not UTF-8 text"},
      {"Latin-1", "Caf\xE9", "is not UTF-8 text"},
      {"a cut character", "Caf\xC3", "is not UTF-8 text"},
      {"an overlong character", "\xC0\xAF", "is not UTF-8 text"},
      {"a surrogate", "\xED\xA0\x80", "is not UTF-8 text"},
      {"an escape", "A\x1B[2J", "holds the control character U+001B"},
      {"a tab", "A\tB", "holds the control character U+0009"},
      {"a line end", "A\r\nB", "holds the control character U+000D"},
      {"DEL", "A\x7F", "holds the control character U+007F"},
      {"a C1 control", "A\xC2\x9B", "holds the control character U+009B"},
      {"a line separator", "A\xE2\x80\xA8", "holds the control character U+2028"},
      {"a right-to-left override",
       "A\xE2\x80\xAE"
       "B",
       "holds the control character U+202E"},
      {"an isolate",
       "A\xE2\x81\xA6"
       "B",
       "holds the control character U+2066"},
      {"no-break space",
       "A\xC2\xA0"
       "B",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PageTextProblem(c.text), c.problem) << c.what;
}

}  // namespace
}  // namespace bbsrank
