#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testkit.h"

namespace bbsrank {
namespace {

// A board copied from DOS may hold a name in more than one spelling: the exact name wins,
// else the first spelling in byte order, whatever order the directory lists them in.
TEST(FindInCurrentDir, TheExactNameElseTheFirstSpellingInByteOrder) {
  const struct {
    std::vector<std::string> entries;
    std::string name;
    std::string found;
  } cases[] = {
      {{"users.dat", "USERS.DAT"}, "users.dat", "users.dat"},
      {{"Users.dat", "USERS.DAT"}, "users.dat", "USERS.DAT"},
      {{"uSERS.DAT", "UsErS.dAt", "USERS.DAt"}, "users.dat", "USERS.DAt"},
      {{"USERS.DaT", "USERS.DAt", "USERS.dAT"}, "users.dat", "USERS.DAt"},
      {{"RINGLIST.BAN", "Ringlist.ban", "rINGLIST.BAN"}, "ringlist.ban", "RINGLIST.BAN"},
      {{"users.dat.bak", "xusers.dat", "USERS.DA"}, "users.dat", "users.dat"},
      {{}, "bbs.dat", "bbs.dat"},
  };
  for (const auto& c : cases) {
    // In byte order and against it, so that the directory's own order cannot decide.
    for (const bool reversed : {false, true}) {
      std::vector<std::string> entries = c.entries;
      std::sort(entries.begin(), entries.end());
      if (reversed) std::reverse(entries.begin(), entries.end());
      testkit::TempDir dir;
      for (const std::string& entry : entries) dir.Write(entry, entry);
      testkit::InDir in(dir.path());
      EXPECT_EQ(FindInCurrentDir(c.name), c.found) << c.name << (reversed ? " reversed" : "");
    }
  }
}

// The same rule inside another directory, the path of what is found given back.
TEST(FindInDir, TheSameRuleInsideTheDirectory) {
  testkit::TempDir dir;
  std::filesystem::create_directory(dir / "show");
  dir.Write("show/RingList.Ban", "");
  dir.Write("show/ringlist.ANS", "");
  dir.Write("show/RINGLIST.ANS", "");
  dir.Write("noters.ban", "");  // beside the directory, not in it
  testkit::InDir in(dir.path());
  EXPECT_EQ(FindInDirectory("show", "ringlist.ban"), "show/RingList.Ban");
  EXPECT_EQ(FindInDirectory("show/", "ringlist.ans"), "show/RINGLIST.ANS");
  EXPECT_EQ(FindInDirectory("show", "noters.ban"), "show/noters.ban");
  EXPECT_EQ(FindInDirectory("missing", "noters.ban"), "missing/noters.ban");
  EXPECT_EQ(FindInDirectory(".", "NOTERS.BAN"), "noters.ban");
  EXPECT_EQ(FindInDirectory("", "NOTERS.BAN"), "noters.ban");
}

// The directory is read once for many names, but a name made there since (by another run,
// in the same run's second lookup) is still found under its own spelling.
TEST(FindInDir, ANameMadeAfterAnEarlierLookupIsFound) {
  testkit::TempDir dir;
  dir.Write("USERS.DAT", "");
  testkit::InDir in(dir.path());
  EXPECT_EQ(FindInCurrentDir("users.dat"), "USERS.DAT");
  EXPECT_EQ(FindInCurrentDir("bbs.dat"), "bbs.dat");
  // Past the file system's coarsest clock tick, so that the directory's times can show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir.Write("BBS.DAT", "");
  EXPECT_EQ(FindInCurrentDir("bbs.dat"), "BBS.DAT");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::filesystem::rename(dir / "USERS.DAT", dir / "Users.Dat");
  EXPECT_EQ(FindInCurrentDir("users.dat"), "Users.Dat");
  std::filesystem::remove(dir / "BBS.DAT");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dir.Write("Bbs.Dat", "");
  EXPECT_EQ(FindInCurrentDir("bbs.dat"), "Bbs.Dat");
}

}  // namespace
}  // namespace bbsrank
