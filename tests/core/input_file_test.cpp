#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testkit.h"

namespace bbsrank {
namespace {

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// One InputFile holds at most one descriptor: a second Open lets go of the first file (also
// when the second fails), and the last one is closed when the InputFile goes.
TEST(InputFile, HoldsOneFileAndClosesItWhenItGoes) {
  testkit::TempDir dir;
  dir.Write("A.DAT", "first");
  dir.Write("B.DAT", "second");
  const struct {
    std::vector<std::string> opened;
    std::size_t held;  // descriptors held after the last Open
  } cases[] = {
      {{"A.DAT"}, 1},
      {{"A.DAT", "B.DAT"}, 1},
      {{"A.DAT", "B.DAT", "A.DAT"}, 1},
      {{"A.DAT", "MISSING.DAT"}, 0},
      {{"MISSING.DAT", "B.DAT"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened.back() + " opened last of " + std::to_string(c.opened.size()));
    const std::size_t before = OpenDescriptors();
    {
      InputFile file;
      for (const std::string& name : c.opened) file.Open((dir / name).string());
      EXPECT_EQ(OpenDescriptors(), before + c.held);
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

// What the InputFile reads and tells is the file opened last.
TEST(InputFile, ReadsAndTellsOfTheFileOpenedLast) {
  testkit::TempDir dir;
  dir.Write("A.DAT", "first");
  dir.Write("B.DAT", "second");
  std::filesystem::permissions(dir / "A.DAT", std::filesystem::perms(0600));
  std::filesystem::permissions(dir / "B.DAT", std::filesystem::perms(0640));
  std::filesystem::create_directory(dir / "SUB");

  InputFile file;
  ASSERT_FALSE(file.Open((dir / "A.DAT").string()));
  ASSERT_FALSE(file.Open((dir / "B.DAT").string()));
  EXPECT_TRUE(file.IsRegularFile());
  EXPECT_EQ(file.Permissions(), 0640u);
  std::array<unsigned char, 16> buffer{};
  std::size_t got = 0;
  ASSERT_FALSE(file.ReadFull(buffer, got));
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(got)), "second");

  ASSERT_FALSE(file.Open((dir / "SUB").string()));
  EXPECT_FALSE(file.IsRegularFile());

  InputFile never_opened;
  EXPECT_FALSE(never_opened.IsRegularFile());
  EXPECT_EQ(never_opened.Permissions(), 0u);
}

// When the file opened last was written, as the file system keeps it: seconds since 1970 UTC.
TEST(InputFile, TellsWhenTheFileOpenedLastWasWritten) {
  testkit::TempDir dir;
  dir.Write("A.DAT", "first");
  dir.Write("B.DAT", "second");
  using std::chrono::seconds;
  const auto at = [](std::int64_t since_1970) {
    return std::chrono::file_clock::from_sys(std::chrono::sys_seconds(seconds(since_1970)));
  };
  std::filesystem::last_write_time(dir / "A.DAT", at(1801456200));  // 2027-02-01 04:30:00
  std::filesystem::last_write_time(dir / "B.DAT", at(1798761599));  // 2026-12-31 23:59:59
  InputFile file;
  std::int64_t written = 0;
  ASSERT_FALSE(file.Open((dir / "A.DAT").string()));
  ASSERT_FALSE(file.ModifiedAt(written));
  EXPECT_EQ(written, 1801456200);
  ASSERT_FALSE(file.Open((dir / "B.DAT").string()));
  ASSERT_FALSE(file.ModifiedAt(written));
  EXPECT_EQ(written, 1798761599);
}

}  // namespace
}  // namespace bbsrank
