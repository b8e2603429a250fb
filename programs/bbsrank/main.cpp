// bbsrank: any set of the suite's bulletins from one read of the user file.
#include "best_bulletin.h"
#include "noters_bulletin.h"
#include "ringlist_bulletin.h"
#include "run.h"
#include "transfer_bulletin.h"
#include "xfers_bulletin.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: BBSRANK [--since <snapshot>] [--into <dir>] [<#places>] [<program> ...]";

constexpr std::string_view kHelp =
    "Usage: bbsrank [--since SNAPSHOT_DIR] [--into DIR] [N] [PROGRAM ...]\n"
    "Writes the bulletins of the named programs (all eight when none is named) in the\n"
    "current directory, from one read of USERS.DAT, each exactly as its own program\n"
    "would: N places (default 10) for ringlist, noters, grabnums, sendnums, sendsize\n"
    "and grabsize; xfers and best keep their fixed lists. A failing bulletin leaves the\n"
    "others to be written.\n"
    "  --since SNAPSHOT_DIR  rank by each user's growth since the snapshot there\n"
    "                        (made by bbsboard snapshot): a period's bulletins\n"
    "  --into DIR            write the bulletins into DIR, with the banners found there\n"
    "Programs: ringlist noters grabnums sendnums sendsize grabsize xfers best\n"
    "Exit status: 0 when every bulletin was written, else the DOS error number of the\n"
    "first failure. See bbsrank(1).";

}  // namespace

int main(int argc, char* argv[]) {
  using namespace bbsrank;
  // The suite in its usual order, the order of a run that names no program.
  const BulletinDefinition* const bulletins[] = {
      &RinglistBulletin(),
      &NotersBulletin(),
      &TransferBulletin("grabnums"),
      &TransferBulletin("sendnums"),
      &TransferBulletin("sendsize"),
      &TransferBulletin("grabsize"),
      &XfersBulletin(),
      &BestBulletin(),
  };
  return RunCommand(Command{.name = "bbsrank",
                            .usage = kUsage,
                            .help = kHelp,
                            .bulletins = bulletins,
                            .names_bulletins = true},
                    argc, argv);
}
