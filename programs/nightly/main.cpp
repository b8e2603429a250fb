// bbsrank-nightly: the board's bulletins, all-time, this week's and this month's, for cron, a
// systemd timer or the Task Scheduler.
#include <string>
#include <vector>

#include "night.h"
#include "platform/platform.h"

int main(int argc, char* argv[]) {
  // Told before PrepareProcess puts the null device in its place.
  const bbsrank::SysError stdout_missing = bbsrank::StdoutMissing();
  bbsrank::PrepareProcess();
  const std::vector<std::string> arguments = bbsrank::CommandLineArguments(argc, argv);
  return bbsrank::nightly::RunNight(arguments, stdout_missing);
}
