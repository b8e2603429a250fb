// bbsrank: any set of the suite's bulletins from one read of the user file.
#include <string>

#include "run/run.h"
#include "suite_bulletins.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: BBSRANK [--since <snapshot>] [--into <dir>] [--leave-out <file>] [--html <dir>] "
    "[<#places>] [<program> ...]";

constexpr std::string_view kHelpHead =
    "Usage: bbsrank [--since SNAPSHOT_DIR] [--into DIR] [--leave-out FILE]\n"
    "               [--html WEB_DIR] [N] [PROGRAM ...]\n"
    "Writes the bulletins of the named programs (all eight when none is named) in the\n"
    "current directory, from one read of USERS.DAT, each exactly as its own program\n"
    "would: N places (default 10) for ringlist, noters, grabnums, sendnums, sendsize\n"
    "and grabsize; xfers and best keep their fixed lists. A failing bulletin leaves the\n"
    "others to be written.\n"
    "  --since SNAPSHOT_DIR  rank by each user's growth since the snapshot there\n"
    "                        (made by bbsboard snapshot): a period's bulletins\n"
    "  --into DIR            write the bulletins into DIR, with the banners found there\n"
    "  --leave-out FILE      leave out the users named in FILE, one name a line (letter\n"
    "                        case aside; # starts a comment): they take no place and\n"
    "                        no part in the sums; BBS.DAT's figures stay\n"
    "  --html WEB_DIR        also write each bulletin as a web page into WEB_DIR, with\n"
    "                        an index.html linking them; never the board's directory\n"
    "Programs:";

constexpr std::string_view kHelpTail =
    "\nExit status: 0 when every bulletin was written, else the DOS error number of the\n"
    "first failure. See bbsrank(1).";

}  // namespace

int main(int argc, char* argv[]) {
  using namespace bbsrank;
  std::string help(kHelpHead);
  for (const BulletinDefinition* bulletin : SuiteBulletins()) {
    help += ' ';
    help += bulletin->program;
  }
  help += kHelpTail;
  return RunCommand(Command{.name = "bbsrank",
                            .usage = kUsage,
                            .help = help,
                            .bulletins = SuiteBulletins(),
                            .names_bulletins = true},
                    argc, argv);
}
