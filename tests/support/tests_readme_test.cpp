// tests/README.md is where a reader finds each driver and what it checks: every driver the
// build makes has its row there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// docs/RELIABILITY.md says which test shows each guarantee: every test it names in a table's
// "Shown by" (or "How") column is one the tests define, every driver one the build makes and
// every file one that is there, so that a renamed or misspelt test is not cited for ever.
namespace reliability {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A table row's cells; "\|" is a bar inside a cell.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|' && row[i - 1] != '\\') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

std::vector<std::string> CodeSpans(const std::string& text) {
  std::vector<std::string> spans;
  for (std::size_t at = text.find('`'); at != std::string::npos;) {
    const std::size_t end = text.find('`', at + 1);
    if (end == std::string::npos) break;
    spans.push_back(text.substr(at + 1, end - at - 1));
    at = text.find('`', end + 1);
  }
  return spans;
}

bool IsWord(const std::string& text) {
  return !text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
         });
}

// A suite's or a test's name: a word with a small letter (USERS.DAT is a file's).
bool IsName(const std::string& text) {
  return IsWord(text) && std::any_of(text.begin(), text.end(), [](char c) {
           return std::islower(static_cast<unsigned char>(c));
         });
}

struct Tests {
  std::set<std::string> full;   // "Suite.Name"
  std::set<std::string> words;  // every suite, test and instantiation's name
  std::string sources;          // every source, for the names a parameter makes
};

Tests TestsInSources(const std::filesystem::path& tests) {
  Tests found;
  const std::regex test(R"(\b(?:TEST|TEST_F|TEST_P|TYPED_TEST)\(\s*(\w+)\s*,\s*(\w+)\s*\))");
  const std::regex instantiation(R"(\bINSTANTIATE_TEST_SUITE_P\(\s*(\w+)\s*,\s*(\w+))");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tests)) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    const std::string text = ReadAll(entry.path());
    found.sources += text;
    for (std::sregex_iterator it(text.begin(), text.end(), test), end; it != end; ++it) {
      found.full.insert((*it)[1].str() + "." + (*it)[2].str());
      found.words.insert((*it)[1].str());
      found.words.insert((*it)[2].str());
    }
    for (std::sregex_iterator it(text.begin(), text.end(), instantiation), end; it != end; ++it) {
      found.words.insert((*it)[1].str());
    }
  }
  return found;
}

bool AnyHas(const std::set<std::string>& names, const std::string& part, bool prefix) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return prefix ? name.rfind(part, 0) == 0 : name.find(part) != std::string::npos;
  });
}

// What is wrong with one name the document cites, or "" when it is a test, driver or file.
std::string Check(const std::string& span, const Tests& tests, const std::set<std::string>& drivers,
                  const std::filesystem::path& source) {
  const std::string ellipsis = "\xE2\x80\xA6";
  std::string name = span;
  const bool open_start = name.rfind(ellipsis, 0) == 0;
  if (open_start) name.erase(0, ellipsis.size());
  const bool open_end =
      name.size() > ellipsis.size() && name.compare(name.size() - 3, 3, ellipsis) == 0;
  if (open_end) name.erase(name.size() - ellipsis.size());
  if (name.rfind("tests/", 0) == 0) {
    return std::filesystem::exists(source / name) ? "" : "no such file";
  }
  if (name.size() > 5 && name.compare(name.size() - 5, 5, "_test") == 0 &&
      name.find_first_of(" /.") == std::string::npos) {
    return drivers.count(name) != 0 ? "" : "no such driver";
  }
  if (name.find('*') != std::string::npos) {
    // A pattern of the names a suite or a parameter makes: each word of it is a suite's or a
    // test's name, or a text a parameter's name is made of.
    std::string word;
    for (const char c : name + "*") {
      if (c != '*' && c != '_' && c != '.') {
        word += c;
      } else if (!word.empty()) {
        if (tests.words.count(word) == 0 &&
            tests.sources.find('"' + word + '"') == std::string::npos) {
          return "no test name has " + word;
        }
        word.clear();
      }
    }
    return "";
  }
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos && IsName(name.substr(0, dot)) && IsWord(name.substr(dot + 1))) {
    if (open_end ? AnyHas(tests.full, name, true) : tests.full.count(name) != 0) return "";
    return "no such test";
  }
  if (IsName(name)) {
    if (open_start || open_end) return AnyHas(tests.words, name, false) ? "" : "no test has it";
    return tests.words.count(name) != 0 ? "" : "no such test or suite";
  }
  return "";  // a command, a file of the board, words: not a test's name
}

}  // namespace reliability

TEST(TestsReadme, ReliabilityNamesOnlyTestsThatExist) {
  const std::filesystem::path source = BBSRANK_SOURCE_DIR;
  const std::string document = reliability::ReadAll(source / "docs" / "RELIABILITY.md");
  ASSERT_FALSE(document.empty());
  const reliability::Tests tests = reliability::TestsInSources(source / "tests");
  ASSERT_GT(tests.full.size(), 100U);
  std::set<std::string> drivers;
  std::istringstream listed(BBSRANK_TEST_DRIVERS);
  for (std::string driver; listed >> driver;) drivers.insert(driver);
  std::istringstream lines(document);
  int column = -1;  // the column that names tests, in the table read
  int checked = 0;
  std::string previous;
  for (std::string line; std::getline(lines, line); previous = line) {
    if (line.rfind("|", 0) != 0) {
      column = -1;
      continue;
    }
    if (line.rfind("|---", 0) == 0) {
      const auto header = reliability::Cells(previous);
      column = -1;
      for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i] == " Shown by " || header[i] == " How ") column = static_cast<int>(i);
      }
      continue;
    }
    const auto cells = reliability::Cells(line);
    if (column < 0 || static_cast<std::size_t>(column) >= cells.size()) continue;
    for (const std::string& span : reliability::CodeSpans(cells[column])) {
      const std::string fault = reliability::Check(span, tests, drivers, source);
      EXPECT_EQ(fault, "") << "docs/RELIABILITY.md names `" << span << "`: " << fault;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
