// bbsrank: any set of the suite's bulletins from one read of the user file.
#include <string>

#include "run/help.h"
#include "run/run.h"
#include "suite_bulletins.h"

int main(int argc, char* argv[]) {
  using namespace bbsrank;
  const std::string usage = BbsrankUsage();
  const std::string help = BbsrankHelp(SuiteBulletins());
  return RunCommand(Command{.name = "bbsrank",
                            .usage = usage,
                            .help = help,
                            .bulletins = SuiteBulletins(),
                            .names_bulletins = true},
                    argc, argv);
}
