// ringlist: the bulletin of the board's most frequent callers.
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

constexpr std::string_view kProgram = "ringlist";
constexpr std::string_view kUsage = "Usage: RINGLIST \x3C#callers\x3E";
constexpr std::string_view kBulletinName = "ringlist.ans";
constexpr std::string_view kBannerName = "ringlist.ban";

constexpr std::string_view kRule =
    "\x1b[36m-=============================================================================-"
    "\x1b[0m";
// The credit ends in the rows' last column.
constexpr std::string_view kCreditLead = "                                          ";
constexpr std::string_view kClosing =
    "Thank You For Using Rank Ringers v1.00\xE1 for Halvorine. RINGLIST.ANS Created.";

// Place, name, second text, then the number of calls right-aligned in 28 columns.
std::string CallerRow(int place, const RankedPlace& entry) {
  std::string row = RankedRowHead("", place, entry, 25);
  row += "\x1b[0m";
  row += PadLeft(IntToText(entry.value), 28);
  return row;
}

}  // namespace

int main(int argc, char* argv[]) {
  PrepareProcess();
  const std::optional<int> places = PlacesToRank(argc, argv, kUsage);
  if (!places) return 0;

  RankTable callers({.key = Counter::Calls,
                     .places = *places,
                     .honour_skip = true,
                     .keep_second_text = true,
                     .carried = std::nullopt});
  if (Failure failure = ScanUsers({&callers})) return ReportFailure(kProgram, failure);

  Bulletin bulletin;
  if (Failure failure = bulletin.Hold(kBulletinName)) return ReportFailure(kProgram, failure);
  if (Failure failure = CopyBanner(bulletin, kBannerName)) return ReportFailure(kProgram, failure);
  for (int place = 1; place <= *places; ++place) {
    bulletin.WriteLine(CallerRow(place, callers.Place(place)));
  }
  bulletin.WriteLine(kRule);
  bulletin.WriteLine(CreditLine(kCreditLead, "RankRING"));
  bulletin.Write("\x01");
  if (Failure failure = bulletin.Commit()) return ReportFailure(kProgram, failure);

  ConsoleLine("");
  ConsoleLine(kClosing);
  ConsoleLine(kSupportLine);
  return 0;
}
