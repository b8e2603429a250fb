// The root guard as a function of who owns and who may write the board's directory and each
// directory above it, and the command it gives.
#include "root_guard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using bbsrank::DirectoryOwner;
using bbsrank::nightly::BoardOwners;
using bbsrank::nightly::OwnerHint;
using bbsrank::nightly::RootRefusal;

DirectoryOwner Root(std::string path) {
  return DirectoryOwner{.path = std::move(path),
                        .owner = 0,
                        .owner_name = "root",
                        .group = 0,
                        .group_name = "root",
                        .group_writes = false,
                        .others_write = false,
                        .sticky = false};
}

DirectoryOwner Owned(DirectoryOwner directory, unsigned long user, std::string name) {
  directory.owner = user;
  directory.owner_name = std::move(name);
  directory.group = user;
  directory.group_name = directory.owner_name;
  return directory;
}

DirectoryOwner GroupWritable(DirectoryOwner directory, unsigned long group, std::string name) {
  directory.group = group;
  directory.group_name = std::move(name);
  directory.group_writes = true;
  return directory;
}

DirectoryOwner Everyone(DirectoryOwner directory, bool sticky) {
  directory.others_write = true;
  directory.sticky = sticky;
  return directory;
}

TEST(RootGuard, RootGoesAheadOnlyWhereNoOtherUserCanWrite) {
  constexpr const char* kCommand = "/usr/bin/bbsrank-nightly /srv/bbs";
  const struct {
    const char* what;
    std::vector<DirectoryOwner> directories;  // the board's, then each above it
    std::optional<unsigned long> users_owner;
    std::string refusal;  // "": root goes ahead
  } cases[] = {
      {"root's alone", {Root("/srv/bbs"), Root("/srv"), Root("/")}, 0, ""},
      {"under a sticky directory every user may write (/tmp)",
       {Root("/tmp/bbs"), Everyone(Root("/tmp"), true), Root("/")},
       0,
       ""},
      {"the board user's own",
       {Owned(Root("/srv/bbs"), 998, "bbs"), Root("/srv"), Root("/")},
       998,
       "run as root on /srv/bbs, which user bbs (998) owns: nothing done; run it as that user: "
       "runuser -u bbs -- /usr/bin/bbsrank-nightly /srv/bbs"},
      {"a user without a name",
       {Owned(Root("/srv/bbs"), 4321, ""), Root("/srv"), Root("/")},
       4321,
       "run as root on /srv/bbs, which user 4321 owns: nothing done; run it as that user: setpriv "
       "--reuid=4321 --regid=4321 --clear-groups -- /usr/bin/bbsrank-nightly /srv/bbs"},
      {"root's, the board's group may write (root:bbs 2775)",
       {GroupWritable(Root("/srv/bbs"), 998, "bbs"), Root("/srv"), Root("/")},
       998,
       "run as root on /srv/bbs, which group bbs (998) may write: nothing done; run it as the "
       "board's user: runuser -u bbs -- /usr/bin/bbsrank-nightly /srv/bbs"},
      {"root's, every user may write, even sticky",
       {Everyone(Root("/srv/bbs"), true), Root("/srv"), Root("/")},
       998,
       "run as root on /srv/bbs, which every user may write: nothing done; run it as the board's "
       "user: runuser -u bbs -- /usr/bin/bbsrank-nightly /srv/bbs"},
      {"root's, group-writable, with root's user file",
       {GroupWritable(Root("/srv/bbs"), 998, "bbs"), Root("/srv"), Root("/")},
       0,
       "run as root on /srv/bbs, which group bbs (998) may write: nothing done; make it root's "
       "alone (chmod go-w /srv/bbs) or run it as the board's user: runuser -u USER -- "
       "/usr/bin/bbsrank-nightly /srv/bbs"},
      {"a parent the board's user owns",
       {Root("/srv/bbs"), Owned(Root("/srv"), 998, "bbs"), Root("/")},
       0,
       "run as root on /srv/bbs, whose directory /srv user bbs (998) owns: nothing done; run it as "
       "that user: runuser -u bbs -- /usr/bin/bbsrank-nightly /srv/bbs"},
      {"a parent its group may write",
       {Root("/srv/bbs"), GroupWritable(Root("/srv"), 50, "staff"), Root("/")},
       998,
       "run as root on /srv/bbs, whose directory /srv group staff (50) may write: nothing done; "
       "run it as the board's user: runuser -u bbs -- /usr/bin/bbsrank-nightly /srv/bbs"},
      {"the root directory every user may write, not sticky",
       {Root("/srv/bbs"), Root("/srv"), Everyone(Root("/"), false)},
       998,
       "run as root on /srv/bbs, whose directory / every user may write: nothing done; run it as "
       "the board's user: runuser -u bbs -- /usr/bin/bbsrank-nightly /srv/bbs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BoardOwners owners{.directories = c.directories,
                             .users_owner = c.users_owner,
                             .users_owner_name = c.users_owner == 998 ? "bbs" : ""};
    EXPECT_EQ(RootRefusal(owners, "/srv/bbs", kCommand), c.refusal);
  }
}

TEST(RootGuard, TheWrongUserIsToldTheOwnerAndTheCommand) {
  const DirectoryOwner board = Owned(Root("/srv/bbs"), 998, "bbs");
  EXPECT_EQ(OwnerHint(board, 1000, "bbsrank-nightly /srv/bbs"),
            "the board directory is user bbs (998)'s: run it as that user: runuser -u bbs -- "
            "bbsrank-nightly /srv/bbs");
  EXPECT_EQ(OwnerHint(board, 998, "bbsrank-nightly /srv/bbs"), "");
}

TEST(RootGuard, AWordIsQuotedForTheShellWhereItMustBe) {
  const struct {
    const char* word;
    const char* shown;
  } cases[] = {
      {"/srv/bbs", "/srv/bbs"},
      {"/srv/my board's", "'/srv/my board'\\''s'"},
      {"a$b", "'a$b'"},
      {"", "''"},
      {"-x_./@%+=:,", "-x_./@%+=:,"},
      {"tab\there", "'tab\there'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bbsrank::nightly::ShellWord(c.word), c.shown) << c.word;
  }
}

}  // namespace
