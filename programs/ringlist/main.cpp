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
constexpr std::string_view kCredit =
    "                                          "
    "\x1b[33mRankRING \x1b[32mv\x1b[35m1\x1b[32m.\x1b[35m01 \x1b[31m- \x1b[0mVOSK"
    "\x1b[33m/\x1b[0mMURTA \x1b[33min \x1b[0m09\x1b[32m/\x1b[0m94\x1b[0m";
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
  if (!FileExists(kUserFileName)) return ReportUsersMissing();
  if (argc < 2) return ReportUsage(kUsage);
  const std::optional<int> places = ParsePlaceCount(argv[1]);
  if (!places) return ReportUsage(kUsage);
  if (*places == 0) return 0;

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
  bulletin.WriteLine(kCredit);
  bulletin.Write("\x01");
  if (Failure failure = bulletin.Commit()) return ReportFailure(kProgram, failure);

  ConsoleLine("");
  ConsoleLine(kClosing);
  ConsoleLine(kSupportLine);
  return 0;
}
