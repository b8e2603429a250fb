/*
 * Builds the boards that the programs run on, and works out from a directory or a strace log what
 * a run did. Board contents come from fixed seeds, so equal parameters give equal bytes and runs
 * can be compared. For a trace, ParseTrace turns the log into calls first, TemporariesOf collects
 * the new bulletin's names from the whole list, and OnTemporary then judges single calls against
 * those names.
 */
#include "suite.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "suite_bulletins.h"

namespace suite {
namespace fs = std::filesystem;

// The table is built on the first call, so kSuite can bind to it during static initialization in
// whichever source file comes first. Rows hold string views, so the text behind the bulletin
// definitions has to outlive them.
const std::vector<Program>& SuitePrograms() {
  static const std::vector<Program> programs = [] {
    std::vector<Program> list;
    for (const bbsrank::BulletinDefinition* bulletin : bbsrank::SuiteBulletins()) {
      list.push_back(
          {.name = bulletin->program,
           .count = bbsrank::TakesPlaceCount(*bulletin) ? "10" : "",
           .bulletin = bulletin->bulletin,
           // the banner the boards of these tests hold for it
           .banner = bulletin->shared_banner.empty() ? bulletin->banner : bulletin->shared_banner,
           .reads_system_file = bulletin->reads_system_file});
    }
    return list;
  }();
  return programs;
}

std::string ProgramName(const Program& program) {
  std::string name(program.name);
  return name;
}

void PrintTo(const Program& program, std::ostream* out) {
  *out << program.name;
}

std::vector<std::string> Arguments(const Program& program) {
  if (program.count.empty()) return {};
  return {std::string(program.count)};
}

void WriteBoard(const testkit::TempDir& dir, const Program& program, const BoardShape& shape) {
  std::vector<boardfile::User> users;
  std::uint32_t seed = 12345;
  // Each draw advances the one seed, so adding or moving a call changes the values after it. The
  // low eight bits are dropped because they repeat with short periods in a generator modulo 2^32.
  // The first draw makes the seed 3554416254; shifted that is 13884438, and modulo 90 it gives
  // user 0 the text "Town 48".
  auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::int32_t>((seed >> 8) % range);
  };
  for (int i = 0; i < shape.users; ++i) {
    boardfile::User user;
    user.name = "Caller " + std::to_string(i) + (i % 37 == 5 ? " \x1b[5mBlink" : "");
    user.second_text = "Town " + std::to_string(next(90)) + (i % 41 == 7 ? "\x07\x7f" : "");
    user.calls = next(5000) - 50;
    user.messages_posted = next(3000) - 20;
    user.second_count = next(400);
    user.upload_files = next(2000);
    user.download_files = next(2500);
    user.upload_bytes = next(900000000);
    user.download_bytes = next(900000000) - 1000;
    user.skip_flag = i % 53 == 3 ? 1 : 0;
    users.push_back(user);
  }
  dir.WriteUsers(users);
  dir.Write("BBS.DAT", boardfile::EncodeSystem({.total_download_files = 110592,
                                                .total_upload_files = 64701,
                                                .total_download_bytes = 1954092800,
                                                .total_upload_bytes = -1843396608}));
  if (program.banner.empty()) return;
  std::string banner;
  // The loop stops at the first line that reaches the size, and the resize then cuts the excess,
  // perhaps inside an escape sequence. For 100 bytes, two lines of 71 bytes are built and 42 are
  // cut off.
  for (int line = 0; banner.size() < shape.banner_bytes; ++line) {
    banner += "\x1b[1;3" + std::to_string(line % 8) + "m\xdb\xdb\xb1\xb0 Banner line " +
              std::to_string(line) + std::string(40, '\xc4') + "\x1b[0m\r\n";
  }
  banner.resize(shape.banner_bytes);
  dir.Write(program.banner, banner);
}

namespace {

constexpr std::size_t kRecord = 364;

constexpr std::int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -1000000000,   -1,       0, 1,
                                      99999,     1000000000,    INT32_MAX - 1, INT32_MAX};
constexpr std::size_t kCounterOffsets[] = {159, 163, 167, 171, 183, 187, 191};

std::string HostileUsers(const HostileBoard& board) {
  std::mt19937 random(board.seed);
  std::string users(kRecord * static_cast<std::size_t>(board.records), '\0');
  for (char& byte : users) byte = static_cast<char>(random());
  for (int r = 0; r < board.records; ++r) {
    char* record = users.data() + kRecord * static_cast<std::size_t>(r);
    if (board.kind != HostileKind::RandomBytes) {
      for (std::size_t offset : kCounterOffsets) {
        const std::int32_t value = kExtremes[random() % std::size(kExtremes)];
        const auto bits = static_cast<std::uint32_t>(value);
        // Stores the value low byte first, whatever the host's byte order: 99999 is 0x1869F and
        // becomes 9F 86 01 00.
        for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<char>(bits >> (8 * i));
      }
      record[276] = static_cast<char>(random() % 4 == 0 ? random() % 256 : 0);
    }
    if (board.kind == HostileKind::HostileTexts) {
      // Every control byte, escapes that would move the cursor, and the longest lengths.
      record[0] = static_cast<char>(255);
      record[31] = static_cast<char>(r % 2 == 0 ? 255 : 40);
      static constexpr char kHostile[] = "\x1b[2J\x1b[H\r\n\x07\x08\x1a\x7f\x00\x1b]0;x\x07";
      // The explicit length keeps the zero byte in the middle, where a plain C string would end.
      // That gives 20 bytes, so the 24 copied below wrap round to the start.
      const std::string hostile(kHostile, sizeof kHostile - 1);
      for (std::size_t i = 0; i < 24; ++i) {
        record[1 + i] = hostile[(i + static_cast<std::size_t>(r)) % hostile.size()];
        record[32 + i] = hostile[(i * 3 + static_cast<std::size_t>(r)) % hostile.size()];
      }
    }
  }
  return users;
}

}  // namespace

std::vector<HostileBoard> HostileBoards() {
  std::vector<HostileBoard> boards;
  std::uint32_t seed = 1;
  for (HostileKind kind :
       {HostileKind::RandomBytes, HostileKind::Extremes, HostileKind::HostileTexts}) {
    for (int records : {1, 2, 7, 120, 300}) boards.push_back({kind, records, seed++});
  }
  return boards;
}

void WriteHostileBoard(const testkit::TempDir& dir, const HostileBoard& board) {
  dir.Write("USERS.DAT", HostileUsers(board));
  std::mt19937 random(board.seed * 7919u);
  // The size goes through 241, 341 and 441 bytes, so it never falls below the 241 of a full
  // record: seed 1 gives 341, seed 3 gives 241.
  std::string system(241 + board.seed % 3 * 100, '\0');
  for (char& byte : system) byte = static_cast<char>(random());
  dir.Write("BBS.DAT", system);
}

std::vector<std::string> FrozenClock() {
  return testkit::ClockAt("2026-03-14 15:09:26", testkit::Clock::kStopped);
}

std::vector<std::string> Command(const Program& program, const std::vector<std::string>& prefix) {
  return testkit::CommandFor(program.name, Arguments(program),
                             {.prefix = prefix, .drop_privileges = false});
}

pid_t TracedProgram(pid_t tracer, const Program& program, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string children =
      "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
  std::error_code ignored;
  // The exe link in /proc holds a path with its symlinks resolved, so the wanted path is resolved
  // too, or the two might never match.
  const fs::path wanted = fs::canonical(testkit::ProgramPath(program.name), ignored);
  while (std::chrono::steady_clock::now() < until) {
    // The tracer forks short-lived children of its own to probe the kernel first.
    std::ifstream in(children);
    for (pid_t child = -1; in >> child;) {
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ignored);
      // A child that has already gone leaves an error and an empty path, so the error is checked
      // before the comparison.
      if (!ignored && exe == wanted) return child;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return -1;
}

std::vector<std::string> NewEntries(const testkit::TempDir& dir,
                                    const std::vector<std::string>& before) {
  std::vector<std::string> added;
  for (const std::string& name : dir.Entries()) {
    // The binary search needs `before` in ascending order, as a sorted listing taken ahead of the
    // run.
    if (!std::binary_search(before.begin(), before.end(), name)) added.push_back(name);
  }
  return added;
}

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<Call> ParseTrace(const fs::path& log) {
  std::ifstream in(log);
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  for (std::string line; std::getline(in, line);) {
    // With -f each line starts with the process id.
    const std::size_t digits = line.find_first_not_of("0123456789");
    if (digits != std::string::npos && digits > 0 && line[digits] == ' ') {
      line.erase(0, line.find_first_not_of(' ', digits));
    }
    const std::size_t open = line.find('(');
    if (open == std::string::npos || line.starts_with("+++") || line.starts_with("---")) continue;
    Call call;
    call.syscall = line.substr(0, open);
    call.ordinal = ++seen[call.syscall];
    if (call.syscall.starts_with("openat") || call.syscall.starts_with("rename")) {
      // The first path argument, as the program passed it.
      const std::size_t quote = line.find('"', open);
      const std::size_t end = line.find('"', quote + 1);
      if (quote != std::string::npos && end != std::string::npos) {
        call.file = BaseName(line.substr(quote + 1, end - quote - 1));
      }
    } else {
      // The first argument is a descriptor, decorated with its path: 3</dir/FILE>.
      const std::size_t lt = line.find('<', open);
      const std::size_t gt = line.find('>', lt);
      // The comma ends the first argument, so a "<" inside written data is not taken for a path.
      // With a single argument there is no comma, and npos lets the path through.
      if (lt != std::string::npos && gt != std::string::npos && lt < line.find(',', open)) {
        call.file = BaseName(line.substr(lt + 1, gt - lt - 1));
      }
    }
    call.creates = call.syscall == "openat" && (line.find("O_CREAT") != std::string::npos ||
                                                line.find("O_TMPFILE") != std::string::npos);
    // The path argument is only the directory here, so the name found above gets replaced. A
    // success ending in "= 5</b/#12>(deleted)" gives "#12"; a failure has no descriptor and gives
    // an empty name.
    if (call.creates && line.find("O_TMPFILE") != std::string::npos) {
      // Made without a name: the result is decorated as <dir/#inode>(deleted).
      const std::size_t lt = line.find('<', line.rfind(") = "));
      const std::size_t gt = line.find('>', lt);
      call.file = lt == std::string::npos || gt == std::string::npos
                      ? std::string()
                      : BaseName(line.substr(lt + 1, gt - lt - 1));
    }
    // For linkat(5</b/#12>, "", 4</b>, "NEW", ...) the branch above has set the file to "#12", and
    // this adds "NEW". The search restarts past the first closing quote, which works for an empty
    // first string as well.
    if (call.syscall == "linkat") {
      // linkat(fd<file>, "", dirfd<dir>, "name", flags): the second quoted argument.
      const std::size_t first = line.find('"', open);
      const std::size_t second = line.find('"', line.find('"', first + 1) + 1);
      const std::size_t end = line.find('"', second + 1);
      if (second != std::string::npos && end != std::string::npos) {
        call.names = line.substr(second + 1, end - second - 1);
      }
    }
    call.injected = line.find("(INJECTED)") != std::string::npos;
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::string> TemporariesOf(const std::vector<Call>& calls) {
  std::vector<std::string> names;
  for (const Call& call : calls) {
    if (call.creates && !call.file.empty()) names.push_back(call.file);
  }
  // A second pass, since a link only counts when its source is a known name. A file created as
  // "#12" and linked as "NEW" gives both names, and a later link from "NEW" would be followed too.
  for (const Call& call : calls) {
    if (!call.names.empty() && std::find(names.begin(), names.end(), call.file) != names.end()) {
      names.push_back(call.names);
    }
  }
  return names;
}

// Compares base names, not whole paths. Creating and linking calls count even with an empty name,
// as for an unnamed open that failed.
bool OnTemporary(const Call& call, const std::vector<std::string>& temporaries) {
  // The run makes and links no file but its new bulletin.
  return call.creates || call.syscall == "linkat" ||
         (!call.file.empty() &&
          std::find(temporaries.begin(), temporaries.end(), call.file) != temporaries.end());
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace suite
