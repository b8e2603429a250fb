// A bulletin as its program writes it: the tables it ranks, the counters it sums over every
// record, how it writes its lines and what the console shows once it is written. A program
// runs its one definition; bbsrank runs several over one scan (run.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "board/user_record.h"
#include "bulletin/bulletin.h"
#include "bulletin/system_and_clock.h"
#include "rank/rank_table.h"

namespace bbsrank {

inline constexpr std::size_t kMaxTables = 2;
inline constexpr std::size_t kMaxSums = 2;

// What a bulletin's lines are written from once the scan is over.
struct Ranking {
  std::array<const RankTable*, kMaxTables> tables{};  // in the order of the definition's
  std::array<std::int64_t, kMaxSums> sums{};          // likewise
  int places = 0;                                     // the length of its lists
};

// Writes the bulletin's lines after its banner. A failure returned, or kept by the bulletin,
// leaves the earlier bulletin as it was.
using WriteLines = Failure (*)(Bulletin& bulletin, const Ranking& ranking,
                               SystemAndClock& system_and_clock);

// The console lines once the bulletin is written.
struct ClosingLines {
  bool blank_first = true;  // an empty line before the thanks
  std::string_view thanks;
  bool support = false;  // the suite's support line after it
};

struct BulletinDefinition {
  std::string_view program;        // its program's name, as command lines and stderr lines give it
  std::string_view bulletin;       // the file it replaces
  std::string_view banner;         // copied at the head of the bulletin; empty for none
  std::string_view shared_banner;  // copied instead when `banner` is not there; empty for none
  std::string_view usage;          // the usage line, for a program that takes a place count
  int fixed_places = 0;            // the length of its lists when it takes no place count; else 0
  // The places of each table are set by the run: the place count, or fixed_places.
  std::array<std::optional<RankOptions>, kMaxTables> tables{};
  std::array<std::optional<Counter>, kMaxSums> sums{};
  WriteLines write = nullptr;
  ClosingLines closing;
  // For --help: what the bulletin lists, and whether BBS.DAT is read too.
  std::string_view about;
  bool reads_system_file = false;
};

inline bool TakesPlaceCount(const BulletinDefinition& bulletin) {
  return bulletin.fixed_places == 0;
}

}  // namespace bbsrank
