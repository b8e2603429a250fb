// The core's folders are layers, bottom up; a file includes only its own layer and those below
// it, so that a layer can be read, built and tested without any above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 8> kLayers = {"platform", "base",     "board", "period",
                                                     "rank",     "bulletin", "web",   "run"};

// The layer's height, or kLayers.size() for a folder that is no layer.
std::size_t HeightOf(std::string_view folder) {
  return static_cast<std::size_t>(std::find(kLayers.begin(), kLayers.end(), folder) -
                                  kLayers.begin());
}

// The quoted includes of a source file: `#include "rank/scan.h"` gives "rank/scan.h".
std::vector<std::string> QuotedIncludes(const fs::path& file) {
  std::vector<std::string> includes;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
    const std::size_t open = line.find('"', start);
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) includes.push_back(line.substr(open + 1, close - open - 1));
  }
  return includes;
}

// What is wrong with `include` in `file` (a path under core/), or "".
std::string Problem(const fs::path& core, const fs::path& file, const std::string& include) {
  const std::string from = fs::relative(file, core).generic_string();
  const std::string folder = from.substr(0, from.find('/'));
  const std::string wanted = include.substr(0, include.find('/'));
  if (include.find('/') == std::string::npos || HeightOf(wanted) == kLayers.size()) {
    return from + " includes \"" + include + "\", which is not written from core/";
  }
  if (!fs::exists(core / include)) return from + " includes \"" + include + "\", no such file";
  if (HeightOf(wanted) > HeightOf(folder)) {
    return from + " includes \"" + include + "\", from " + wanted + ", a layer above " + folder;
  }
  // Each system's half of the platform stands alone.
  for (const auto& [one, other] : {std::pair{"platform/posix/", "platform/windows/"},
                                   std::pair{"platform/windows/", "platform/posix/"}}) {
    if (from.starts_with(one) && include.starts_with(other)) {
      return from + " includes \"" + include + "\", the other system's half";
    }
  }
  return {};
}

TEST(Layers, NoFileOfTheCoreIncludesALayerAboveItsOwn) {
  const fs::path core = BBSRANK_CORE_DIR;
  std::vector<std::string> problems;
  std::size_t files = 0;
  std::size_t includes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(core)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) {
      continue;
    }
    ++files;
    const std::string from = fs::relative(path, core).generic_string();
    EXPECT_LT(HeightOf(from.substr(0, from.find('/'))), kLayers.size())
        << from << " is in no layer's folder";
    for (const std::string& include : QuotedIncludes(path)) {
      ++includes;
      if (std::string problem = Problem(core, path, include); !problem.empty()) {
        problems.push_back(problem);
      }
    }
  }
  EXPECT_GT(files, 50u);
  EXPECT_GT(includes, 100u);
  EXPECT_EQ(problems, std::vector<std::string>{});
}

}  // namespace
