// benchtime: times every program of the suite against `cat USERS.DAT` on each board.
//   benchtime [--runs N] [--floor FLOOR] [--pairs] BINDIR BOARDDIR...
// --pairs: only bbsrank --since against cat of both files, on boards whose snapshot pairs
// badly or not at all (directories named pair-KIND), with their own targets.
// Each board directory holds a USERS.DAT (and BBS.DAT, banners), and may hold a snapshot of
// itself in snapshot/ for the period run (bbsrank --since). In each round every
// command runs once, in an order that rotates from round to round, so that the programs
// and cat share whatever else the machine is doing. Wall time is measured around spawn and
// wait; peak resident memory is taken in separate runs under GNU time. With --floor, each
// program is also compared with FLOOR (a run that reads USERS.DAT and the directory once
// and replaces the same bulletins durably, doing nothing else) given its bulletins' names. The exit
// status is 0 whether or not the targets are met, and 1 when a command cannot be run or fails.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "suite_bulletins.h"

extern char** environ;

namespace {

struct Command {
  std::string name;  // as the table shows it; its first word is the program
  std::vector<std::string> args;
  std::string yardstick = "cat";  // the command its time is compared with
  bool needs_snapshot = false;
  std::string floor = {};  // the floor run of the same bulletins, where there is one
};

// cat first: it is the yardstick. Then each program of the suite's one list, and bbsrank,
// which writes all of their bulletins in one run; with --since, from the growths against the
// board's snapshot, against cat of both files; with --html, their web pages too (with --plain,
// their plain copies besides), and with --leave-out, 1,000 users left out, these against
// bbsrank alone. The floor rows replace the
// bulletins the programs have just written, each program's own and all of them for bbsrank,
// and are compared with cat like the programs.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = [] {
    std::vector<Command> list = {{"cat", {"USERS.DAT"}}};
    std::vector<Command> floors;
    std::vector<std::string> every_bulletin;
    for (const bbsrank::BulletinDefinition* bulletin : bbsrank::SuiteBulletins()) {
      const std::string program(bulletin->program);
      std::vector<std::string> args;
      if (bbsrank::TakesPlaceCount(*bulletin)) args.push_back("100");
      list.push_back({program, args, "cat", false, "floor " + program});
      floors.push_back({"floor " + program, {std::string(bulletin->bulletin)}});
      every_bulletin.emplace_back(bulletin->bulletin);
    }
    list.push_back({"bbsrank", {"100"}, "cat", false, "floor"});
    list.push_back({"cat both", {"USERS.DAT", "snapshot/USERS.DAT"}, "cat both", true});
    list.push_back({"bbsrank --since", {"--since", "snapshot", "100"}, "cat both", true});
    list.insert(list.end(), floors.begin(), floors.end());
    list.push_back({"floor", every_bulletin});
    list.push_back({"bbsrank --html", {"--html", "web", "100"}, "bbsrank"});
    list.push_back({"bbsrank --html --plain", {"--html", "web", "--plain", "100"}, "bbsrank"});
    list.push_back({"bbsrank --leave-out", {"--leave-out", "leave-out.txt", "100"}, "bbsrank"});
    return list;
  }();
  return commands;
}

// The row of the eight programs run one after another: per round, the sum of their times.
constexpr std::string_view kEightPrograms = "the eight, one after another";
constexpr std::string_view kAllInOne = "bbsrank";
constexpr std::string_view kPeriod = "bbsrank --since";
constexpr std::string_view kWeb = "bbsrank --html";
constexpr std::string_view kWebAndPlain = "bbsrank --html --plain";
constexpr std::string_view kLeaveOut = "bbsrank --leave-out";
constexpr std::size_t kLeftOutNames = 1000;

constexpr std::uint64_t kTargetUsers = 1000000;
constexpr std::uint64_t kBaselineUsers = 10000;
constexpr double kRandomTarget = 1.2;
constexpr double kWorstTarget = 1.2;
// bbsrank, all eight bulletins, on the random board; on the worst-case board it is reported.
constexpr double kAllInOneTarget = 1.15;
// Every program and bbsrank on the small random board, against the floor of its bulletins:
// there the durable replacements weigh most.
constexpr double kFloorTarget = 1.2;
// bbsrank --since on the random board, against cat of both files.
constexpr double kPeriodTarget = 1.5;
// bbsrank --html (with --plain too) and bbsrank --leave-out on the random board, against
// bbsrank alone.
constexpr double kWebTarget = 1.1;
constexpr double kLeaveOutTarget = 1.05;
constexpr long kRssAllowanceKib = 1024;
// bbsrank --since whatever the snapshot: time against cat of both files, and peak memory.
constexpr double kPairTarget = 2.0;
constexpr long kPairRssKib = 64 * 1024;
constexpr int kRssRuns = 3;
constexpr const char* kRssFile = "benchtime-rss.txt";

struct Board {
  std::string dir;
  std::string kind;  // "random" or "worst", from the directory name
  std::uint64_t bytes = 0;
  std::uint64_t users = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs a command in the current directory, its output thrown away; its wall time in seconds.
std::optional<double> RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::cerr << "benchtime: cannot run " << args[0] << ": " << std::strerror(error) << '\n';
    return std::nullopt;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "benchtime: " << args[0] << " ended with status " << status << '\n';
    return std::nullopt;
  }
  return std::chrono::duration<double>(end - start).count();
}

// A child's peak memory as the kernel reports it includes what its parent had resident when
// it was forked, so it is taken through the small GNU time, not from this program's children.
std::optional<long> PeakRssKib(const std::vector<std::string>& args) {
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", kRssFile};
  timed.insert(timed.end(), args.begin(), args.end());
  if (!RunOnce(timed)) return std::nullopt;
  std::ifstream in(kRssFile);
  long kib = -1;
  if (!(in >> kib)) return std::nullopt;
  return kib;
}

std::string ReadFirstLine(const std::string& path, std::string_view prefix = {}) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  }
  return "?";
}

std::string CpuModel() {
  std::string model = ReadFirstLine("/proc/cpuinfo", "model name");
  const std::size_t colon = model.find(':');
  return colon == std::string::npos ? model : model.substr(colon + 2);
}

// The board's web directory, and a leave-out file of 1,000 names, as a sysop's list would
// be: the name of the board's first record, whose every record is left out, and 999 that
// match no one, each with the first word of a name on the board.
bool PrepareExtras(const Board& board) {
  mkdir("web", 0755);
  std::ifstream users("USERS.DAT", std::ios::binary);
  std::ofstream names("leave-out.txt", std::ios::binary | std::ios::trunc);
  constexpr std::uint64_t kRecord = 364;
  for (std::size_t i = 0; i < kLeftOutNames; ++i) {
    std::array<char, 31> field{};
    users.seekg(static_cast<std::streamoff>(i * board.users / kLeftOutNames * kRecord));
    users.read(field.data(), field.size());
    std::string name(field.data() + 1,
                     std::min<std::size_t>(static_cast<unsigned char>(field[0]), 30));
    if (!users || name.find_first_of("#\r\n") != std::string::npos) name = "Someone";
    if (i > 0) name = name.substr(0, name.find(' ')).substr(0, 15) + " Absent " + std::to_string(i);
    names << name << '\n';
    users.clear();
  }
  return static_cast<bool>(names);
}

struct Result {
  const Board* board = nullptr;
  std::string_view program;
  double median = 0;
  double ratio = 0;         // median over rounds of this run's time over cat's in the same round
  double floor_ratio = -1;  // the same over the floor run's time; negative where none ran
  long max_rss_kib = 0;
};

std::vector<Result> TimeBoard(const Board& board, const std::string& bin_dir,
                              const std::string& floor, int runs, bool pairs_only) {
  std::vector<std::vector<std::string>> command_lines;
  std::vector<const Command*> commands;
  const bool has_snapshot = access((board.dir + "/snapshot/USERS.DAT").c_str(), R_OK) == 0;
  for (const Command& command : Commands()) {
    if (command.needs_snapshot && !has_snapshot) continue;
    if (pairs_only && !command.needs_snapshot) continue;
    const std::string program(command.name.substr(0, command.name.find(' ')));
    if (program == "floor" && floor.empty()) continue;
    std::vector<std::string> args = {program == "cat"     ? program
                                     : program == "floor" ? floor
                                                          : bin_dir + "/" + program};
    if (program != "cat" && access(args[0].c_str(), X_OK) != 0) {
      std::cerr << "benchtime: " << program << " is not built; left out\n";
      continue;
    }
    args.insert(args.end(), command.args.begin(), command.args.end());
    command_lines.push_back(args);
    commands.push_back(&command);
  }
  if (chdir(board.dir.c_str()) != 0) {
    std::cerr << "benchtime: cannot enter " << board.dir << '\n';
    return {};
  }
  if (!PrepareExtras(board)) {
    std::cerr << "benchtime: cannot write leave-out.txt in " << board.dir << '\n';
    return {};
  }

  // One warm-up run each: the file is in the page cache, the programs are loaded.
  for (const auto& args : command_lines) RunOnce(args);

  const std::size_t count = commands.size();
  std::vector<std::vector<double>> samples(count);
  for (int round = 0; round < runs; ++round) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % count;
      const std::optional<double> seconds = RunOnce(command_lines[i]);
      if (!seconds) return {};
      samples[i].push_back(*seconds);
    }
  }

  std::vector<Result> results;
  // The eight programs' times of each round, summed.
  std::vector<double> eight(samples[0].size(), 0.0);
  std::size_t summed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = commands[i]->name;
    if (name.starts_with("cat") || name.starts_with(kAllInOne) || name.starts_with("floor")) {
      continue;
    }
    ++summed;
    for (std::size_t round = 0; round < eight.size(); ++round) eight[round] += samples[i][round];
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t yardstick = 0;
    for (std::size_t j = 0; j < count; ++j) {
      if (commands[j]->name == commands[i]->yardstick) yardstick = j;
    }
    std::vector<double> ratios;
    for (std::size_t round = 0; round < samples[i].size(); ++round) {
      ratios.push_back(samples[i][round] / samples[yardstick][round]);
    }
    double floor_ratio = -1;
    for (std::size_t j = 0; j < count; ++j) {
      if (commands[i]->floor.empty() || commands[j]->name != commands[i]->floor) continue;
      std::vector<double> to_floor;
      for (std::size_t round = 0; round < samples[i].size(); ++round) {
        to_floor.push_back(samples[i][round] / samples[j][round]);
      }
      floor_ratio = Median(to_floor);
    }
    long max_rss = 0;
    for (int run = 0; run < kRssRuns; ++run) {
      const std::optional<long> rss = PeakRssKib(command_lines[i]);
      if (!rss) return {};
      max_rss = std::max(max_rss, *rss);
    }
    results.push_back(Result{.board = &board,
                             .program = commands[i]->name,
                             .median = Median(samples[i]),
                             .ratio = Median(ratios),
                             .floor_ratio = floor_ratio,
                             .max_rss_kib = max_rss});
  }
  if (summed == 8) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < eight.size(); ++round) {
      ratios.push_back(eight[round] / samples[0][round]);
    }
    results.push_back(Result{.board = &board,
                             .program = kEightPrograms,
                             .median = Median(eight),
                             .ratio = Median(ratios),
                             .max_rss_kib = 0});
  }
  std::remove(kRssFile);
  return results;
}

std::optional<Board> ReadBoard(const std::string& dir) {
  struct stat info;
  const std::string users = dir + "/USERS.DAT";
  if (stat(users.c_str(), &info) != 0) {
    std::cerr << "benchtime: no " << users << '\n';
    return std::nullopt;
  }
  const auto bytes = static_cast<std::uint64_t>(info.st_size);
  const std::string name = dir.substr(dir.find_last_of('/') + 1);
  const std::string kind = name.starts_with("pair-")                 ? name.substr(5)
                           : name.find("worst") != std::string::npos ? "worst"
                                                                     : "random";
  return Board{.dir = dir, .kind = kind, .bytes = bytes, .users = bytes / 364};
}

void PrintTable(const std::vector<Result>& results) {
  // The ratio is to cat, to cat of both files for the period rows, and to bbsrank alone for
  // --html (--plain) and --leave-out; the MB/s of the period rows count both files.
  std::printf(
      "| users | board | program | median s | MB/s | ratio to cat | ratio to floor | peak RSS "
      "MiB |\n");
  std::printf("|---:|---|---|---:|---:|---:|---:|---:|\n");
  for (const Result& r : results) {
    char rss[16] = "-";
    if (r.program != kEightPrograms) {
      std::snprintf(rss, sizeof rss, "%.2f", static_cast<double>(r.max_rss_kib) / 1024);
    }
    char to_floor[16] = "-";
    if (r.floor_ratio >= 0) std::snprintf(to_floor, sizeof to_floor, "%.2f", r.floor_ratio);
    const double files = r.program == kPeriod || r.program == "cat both" ? 2 : 1;
    std::printf("| %llu | %s | %s | %.4f | %.0f | %.2f | %s | %s |\n",
                static_cast<unsigned long long>(r.board->users), r.board->kind.c_str(),
                std::string(r.program).c_str(), r.median,
                files * static_cast<double>(r.board->bytes) / 1e6 / r.median, r.ratio, to_floor,
                rss);
  }
}

// The targets, on the boards of a million users: time against cat, and memory against the
// same program on the board of ten thousand.
bool CheckTargets(const std::vector<Result>& results) {
  std::printf(
      "\nTargets at %llu users (ratio to cat: random <= %.1f, worst <= %.1f, bbsrank on the "
      "random board <= %.2f, bbsrank --since to cat of both files <= %.1f, bbsrank --html "
      "(with --plain too) and --leave-out to bbsrank <= %.2f and %.2f; peak RSS <= its figure at "
      "%llu users + 1 "
      "MiB):\n",
      static_cast<unsigned long long>(kTargetUsers), kRandomTarget, kWorstTarget, kAllInOneTarget,
      kPeriodTarget, kWebTarget, kLeaveOutTarget, static_cast<unsigned long long>(kBaselineUsers));
  bool all_met = true;
  bool any = false;
  for (const Result& r : results) {
    if (r.board->users != kTargetUsers || r.program.starts_with("cat") ||
        r.program.starts_with("floor") || r.program == kEightPrograms) {
      continue;
    }
    any = true;
    const bool all_in_one = r.program == kAllInOne || r.program == kWeb ||
                            r.program == kWebAndPlain || r.program == kLeaveOut;
    if (all_in_one && r.board->kind == "worst") {
      std::printf("  %-6s %-19s ratio %.3f (reported, no target)\n", r.board->kind.c_str(),
                  std::string(r.program).c_str(), r.ratio);
      continue;
    }
    const double target = r.program == kPeriod        ? kPeriodTarget
                          : r.program == kWeb         ? kWebTarget
                          : r.program == kWebAndPlain ? kWebTarget
                          : r.program == kLeaveOut    ? kLeaveOutTarget
                          : all_in_one                ? kAllInOneTarget
                          : r.board->kind == "worst"  ? kWorstTarget
                                                      : kRandomTarget;
    long baseline_rss = -1;
    for (const Result& s : results) {
      if (s.board->users == kBaselineUsers && s.program == r.program) baseline_rss = s.max_rss_kib;
    }
    const bool time_met = r.ratio <= target;
    const bool memory_met = baseline_rss >= 0 && r.max_rss_kib <= baseline_rss + kRssAllowanceKib;
    all_met = all_met && time_met && memory_met;
    std::printf("  %-6s %-19s ratio %.3f %s; peak RSS %+ld KiB %s\n", r.board->kind.c_str(),
                std::string(r.program).c_str(), r.ratio, time_met ? "met" : "MISSED",
                baseline_rss < 0 ? 0 : r.max_rss_kib - baseline_rss,
                baseline_rss < 0 ? "(no baseline)"
                : memory_met     ? "met"
                                 : "MISSED");
  }
  if (!any) std::printf("  no board of that size was timed\n");
  bool any_floor = false;
  for (const Result& r : results) {
    if (r.board->users != kBaselineUsers || r.board->kind != "random" || r.floor_ratio < 0) {
      continue;
    }
    if (!any_floor) {
      std::printf("At %llu users, against the floor of the same bulletins (<= %.2f):\n",
                  static_cast<unsigned long long>(kBaselineUsers), kFloorTarget);
    }
    any_floor = true;
    const bool met = r.floor_ratio <= kFloorTarget;
    all_met = all_met && met;
    std::printf("  random %-15s ratio to floor %.3f %s\n", std::string(r.program).c_str(),
                r.floor_ratio, met ? "met" : "MISSED");
  }
  if (!any_floor) {
    std::printf("At %llu users: no floor was timed, the targets against it not measured\n",
                static_cast<unsigned long long>(kBaselineUsers));
    all_met = false;
  }
  return any && all_met;
}

// The pairs: every bbsrank --since row, whatever its board's size.
bool CheckPairTargets(const std::vector<Result>& results) {
  std::printf("\nTargets (bbsrank --since to cat of both files <= %.1f; peak RSS <= %ld MiB):\n",
              kPairTarget, kPairRssKib / 1024);
  bool all_met = true;
  bool any = false;
  for (const Result& r : results) {
    if (r.program != kPeriod) continue;
    any = true;
    const bool time_met = r.ratio <= kPairTarget;
    const bool memory_met = r.max_rss_kib <= kPairRssKib;
    all_met = all_met && time_met && memory_met;
    std::printf("  %-8s ratio %.3f %s; peak RSS %.1f MiB %s\n", r.board->kind.c_str(), r.ratio,
                time_met ? "met" : "MISSED", static_cast<double>(r.max_rss_kib) / 1024,
                memory_met ? "met" : "MISSED");
  }
  return any && all_met;
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 21;
  const char* floor = nullptr;
  int at = 1;
  bool pairs_only = false;
  for (; argc - at > 2 && std::string_view(argv[at]).starts_with("--"); ++at) {
    const std::string_view option = argv[at];
    if (option == "--pairs") {
      pairs_only = true;
    } else if (option == "--runs") {
      runs = std::max(1, std::atoi(argv[++at]));
    } else if (option == "--floor") {
      floor = argv[++at];
    } else {
      break;
    }
  }
  if (argc - at < 2 || std::string_view(argv[at]).starts_with("--")) {
    std::cerr << "usage: benchtime [--runs N] [--floor FLOOR] [--pairs] BINDIR BOARDDIR...\n";
    return 2;
  }
  // Absolute paths: the boards are timed from inside their directories.
  auto absolute = [](const char* path) {
    char* resolved = realpath(path, nullptr);
    std::string text = resolved ? resolved : path;
    std::free(resolved);
    return text;
  };
  const std::string bin_dir = absolute(argv[at++]);
  const std::string floor_path = floor != nullptr ? absolute(floor) : "";

  std::printf("Machine: %u cores (nproc), %s; load average at start: %s\n",
              std::thread::hardware_concurrency(), CpuModel().c_str(),
              ReadFirstLine("/proc/loadavg").c_str());
  std::printf("Runs per program and board: %d, interleaved with cat; medians.\n", runs);
  if (floor == nullptr) std::printf("No floor given: the rows against the floor are left out.\n");
  std::printf("\n");
  std::fflush(stdout);

  std::vector<Board> boards;
  for (; at < argc; ++at) {
    const std::optional<Board> board = ReadBoard(absolute(argv[at]));
    if (!board) return 1;
    boards.push_back(*board);
  }
  std::vector<Result> results;
  for (const Board& board : boards) {
    std::vector<Result> board_results = TimeBoard(board, bin_dir, floor_path, runs, pairs_only);
    if (board_results.empty()) return 1;
    results.insert(results.end(), board_results.begin(), board_results.end());
  }
  PrintTable(results);
  const bool met = pairs_only ? CheckPairTargets(results) : CheckTargets(results);
  std::printf("\nLoad average at end: %s\n", ReadFirstLine("/proc/loadavg").c_str());
  std::printf("%s\n", met ? "Every target met." : "Some target MISSED or not measured.");
  return 0;
}
