// Times two commands in alternating turns, for the nightly job's rows: each round runs a
// command's preparation (untimed, through sh), then the command, then the other's; the order
// swaps every round, so that both share whatever else the machine is doing.
//   nightbench RUNS PREPARE_A COMMAND_A PREPARE_B COMMAND_B
// A command is its words split at spaces; a preparation is a shell command line ("" for none).
// Prints the median wall time of each and the median over rounds of A's time over B's.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `words` and waits; the wall time in seconds, or a negative time when it failed.
double Timed(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  timespec start{};
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: nightbench RUNS PREPARE_A COMMAND_A PREPARE_B COMMAND_B\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::string prepare[2] = {argv[2], argv[4]};
  const std::vector<std::string> command[2] = {Words(argv[3]), Words(argv[5])};
  std::vector<double> times[2];
  std::vector<double> ratios;
  for (int round = -1; round < runs; ++round) {  // round -1 warms up
    double took[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (round + turn) % 2 == 0 ? 0 : 1;
      if (!prepare[which].empty() && std::system(prepare[which].c_str()) != 0) {
        std::fprintf(stderr, "nightbench: the preparation failed: %s\n", prepare[which].c_str());
        return 1;
      }
      took[which] = Timed(command[which]);
      if (took[which] < 0) {
        std::fprintf(stderr, "nightbench: %s failed\n", argv[which == 0 ? 3 : 5]);
        return 1;
      }
    }
    if (round < 0) continue;
    times[0].push_back(took[0]);
    times[1].push_back(took[1]);
    ratios.push_back(took[0] / took[1]);
  }
  std::printf("%.4f %.4f %.2f\n", Median(times[0]), Median(times[1]), Median(ratios));
  return 0;
}
