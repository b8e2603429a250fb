// The eight programs as one table, for the tests that run all of them the same way:
// failing disks, interruptions and concurrent runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testkit.h"

namespace suite {

struct Program {
  std::string_view name;      // the executable
  std::string_view count;     // the place count argument; empty for a program without one
  std::string_view bulletin;  // the file it writes
  std::string_view banner;    // the banner it copies; empty for none
  bool reads_system_file;     // reads BBS.DAT as well
};

// The programs of the suite, from the build's one list, in its order.
const std::vector<Program>& SuitePrograms();
inline const std::vector<Program>& kSuite = SuitePrograms();

// For gtest's parameter names.
std::string ProgramName(const Program& program);
// For gtest's messages.
void PrintTo(const Program& program, std::ostream* out);

std::vector<std::string> Arguments(const Program& program);

// What a board holds: users with every counter in use, some skipped, some with control
// bytes in their texts; a banner of the given size for the program, when it has one.
struct BoardShape {
  int users = 300;
  std::size_t banner_bytes = 150 * 1024;
};

// Writes USERS.DAT, BBS.DAT and the program's banner (when it has one) into `dir`.
void WriteBoard(const testkit::TempDir& dir, const Program& program, const BoardShape& shape);

// Damaged and hostile boards: records of random bytes, counters at the ends of their range,
// length bytes of 255, control bytes in every text, a BBS.DAT of random bytes.
enum class HostileKind { RandomBytes, Extremes, HostileTexts };

struct HostileBoard {
  HostileKind kind;
  int records;
  std::uint32_t seed;
};

// Every kind, from 1 to 300 records.
std::vector<HostileBoard> HostileBoards();

// Writes the board's USERS.DAT and BBS.DAT into `dir`.
void WriteHostileBoard(const testkit::TempDir& dir, const HostileBoard& board);

// A clock that stands still, so that a bulletin with the time of its run comes out the same
// on every run.
std::vector<std::string> FrozenClock();

// The full command for a program of the suite under `prefix` (and the runner, if any).
std::vector<std::string> Command(const Program& program, const std::vector<std::string>& prefix);

// The program that a tracer such as strace has started, once it runs; -1 after `timeout_ms`.
pid_t TracedProgram(pid_t tracer, const Program& program, int timeout_ms);

// The entries of `dir` that `before` did not hold.
std::vector<std::string> NewEntries(const testkit::TempDir& dir,
                                    const std::vector<std::string>& before);

// One system call in a log of `strace -y`.
struct Call {
  std::string syscall;
  std::string file;      // the base name of the file it concerns
  std::string names;     // for linkat, the name it gives the file
  bool creates = false;  // an openat that makes a new file, named or not
  bool injected = false;
  int ordinal = 0;  // among the calls of the same system call, from 1
};

std::vector<Call> ParseTrace(const std::filesystem::path& log);

// The names under which the trace shows the file that the run created, its new bulletin:
// the name it was created under (a file made without a name shows as "#<inode>"), and the
// name that linkat gave it.
std::vector<std::string> TemporariesOf(const std::vector<Call>& calls);

// True when `call` makes or works on the run's new bulletin.
bool OnTemporary(const Call& call, const std::vector<std::string>& temporaries);

bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace suite
