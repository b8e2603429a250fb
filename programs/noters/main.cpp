// noters: the bulletin of the board's most active message posters, with board-wide totals.
#include <cstdint>
#include <optional>
#include <string>

#include "banner.h"
#include "bulletin.h"
#include "columns.h"
#include "console.h"
#include "place_count.h"
#include "rows.h"
#include "scan.h"

namespace {

using namespace bbsrank;

constexpr std::string_view kProgram = "noters";
constexpr std::string_view kUsage = "Usage: TOP \x3C#msgposters\x3E";
constexpr std::string_view kBulletinName = "noters.ans";
constexpr std::string_view kBannerName = "noters.ban";

constexpr std::string_view kClosing =
    "Thank You For Using Rank Note Maker v1.00\xE1 for Halvorine. NOTERS.ANS Created.";

// Summed over every record, skipped or ranked or not; 64 bits so a big board cannot wrap.
struct Totals {
  std::int64_t messages = 0;
  std::int64_t second_count = 0;
};

// Place, name, second text, then messages posted and the second count, 14 columns each.
std::string PosterRow(int place, const RankedPlace& entry) {
  std::string row = RankedRowHead("\x1b[36m", place, entry, 25);
  row += "\x1b[35m";
  row += PadLeft(IntToText(entry.value), 14);
  row += PadLeft(IntToText(entry.carried), 14);
  return row;
}

// The rule runs into the totals on one line; a total wider than its column keeps its
// first characters.
std::string TotalsLine(const Totals& totals) {
  std::string line = "\x1b[36m-==============================================\x1b[0m[\x1b[36m";
  line += "Totals: ";
  line += "\x1b[32m";
  line += DotPadLeft(IntToText(totals.messages), 8);
  line += ' ';
  line += DotPadLeft(IntToText(totals.second_count), 13);
  line += "\x1b[0m]\x1b[36m\x1b[0m";
  return line;
}

}  // namespace

int main(int argc, char* argv[]) {
  PrepareProcess();
  const std::optional<int> places = PlacesToRank(argc, argv, kUsage);
  if (!places) return 0;

  RankTable posters({.key = Counter::MessagesPosted,
                     .places = *places,
                     .honour_skip = true,
                     .keep_second_text = true,
                     .carried = Counter::SecondCount});
  Totals totals;
  const auto add_to_totals = [&totals](const UserRecord& record) {
    totals.messages += CounterOf(record, Counter::MessagesPosted);
    totals.second_count += CounterOf(record, Counter::SecondCount);
  };
  if (Failure failure = ScanUsers({&posters}, add_to_totals)) {
    return ReportFailure(kProgram, failure);
  }

  Bulletin bulletin;
  if (Failure failure = bulletin.Hold(kBulletinName)) return ReportFailure(kProgram, failure);
  if (Failure failure = CopyBanner(bulletin, kBannerName)) return ReportFailure(kProgram, failure);
  for (int place = 1; place <= *places; ++place) {
    bulletin.WriteLine(PosterRow(place, posters.Place(place)));
  }
  bulletin.WriteLine(TotalsLine(totals));
  bulletin.WriteLine(CreditLine(" ", "RankNOTEMAKER"));
  bulletin.Write("\x01");
  if (Failure failure = bulletin.Commit()) return ReportFailure(kProgram, failure);

  ConsoleLine(kClosing);
  ConsoleLine(kSupportLine);
  return 0;
}
