#include "xfers_bulletin.h"

#include <cstdint>
#include <string>

#include "bulletin/columns.h"
#include "calendar.h"
#include "dotted.h"

namespace bbsrank {
namespace {

using namespace bbsrank::xfers;

constexpr int kPlaces = 10;
constexpr int kNameWidth = 15;
constexpr int kFigureWidth = 14;

constexpr std::string_view kHeadings =
    "\x1b[32m    #  User                 Uploaded  \x1b[36m | \x1b[32m   #  User"
    "               Downloaded";
constexpr std::string_view kUnderlines =
    "\x1b[34m    ~  ~~~~                 ~~~~~~~~  \x1b[36m | \x1b[34m   ~  ~~~~"
    "               ~~~~~~~~~~";
constexpr std::string_view kSumRule =
    "\x1b[34m                          ----------  \x1b[36m | \x1b[34m"
    "                         ----------";
constexpr std::string_view kCredit =
    "                                       "
    "\x1b[32mXfer/Rnk! \x1b[36mv0.20\xE1 by \x1b[33mVosk/Murta! 09/94";

// Every user takes part: the skip flag does not keep anyone off this board.
constexpr RankOptions TopTen(Counter key) {
  return RankOptions{
      .key = key, .honour_skip = false, .keep_second_text = false, .carried = std::nullopt};
}

std::string Stamp(const ClockReading& now) {
  return "   \x1b[0;33mXfer/Rnk At" + std::string(DayNames[static_cast<std::size_t>(now.weekday)]) +
         " " + DateText(now) + " " + TimeText(now);
}

// The place number, the name led out with dots and the figure led in with dots.
std::string Half(int place, const RankedPlace& entry) {
  return PadLeft(IntToText(place), 2) + "\x1b[0m. " +
         DotPadRight(entry.name.empty() ? "[NONE]" : entry.name, kNameWidth) +
         DotPadLeft(DottedFigure(entry.value), kFigureWidth);
}

std::string Row(int place, const RankedPlace& upload, const RankedPlace& download) {
  return " \x1b[32m  " + Half(place, upload) + " \x1b[36m  | \x1b[32m  " + Half(place, download);
}

std::string Totals(std::int64_t uploaded, std::int64_t downloaded) {
  return "  \x1b[0;33m Total\x1b[0m.............." +
         DotPadLeft(DottedFigure(uploaded), kFigureWidth) +
         "  \x1b[36m |\x1b[0;33m    Total\x1b[0m............." +
         DotPadLeft(DottedFigure(downloaded), kFigureWidth);
}

Failure WriteBoard(Bulletin& bulletin, const Ranking& ranking, SystemAndClock& system_and_clock) {
  const RankTable& uploads = *ranking.tables[0];
  const RankTable& downloads = *ranking.tables[1];
  bulletin.WriteLine("\x1b[0m\x0C");
  bulletin.WriteLine(Stamp(system_and_clock.Clock()));
  bulletin.WriteLine("   \x1b[36m" + std::string(73, '='));
  bulletin.WriteLine(kHeadings);
  bulletin.WriteLine(kUnderlines);
  for (int place = 1; place <= ranking.places; ++place) {
    bulletin.WriteLine(Row(place, uploads.Place(place), downloads.Place(place)));
  }
  bulletin.WriteLine(kSumRule);
  bulletin.WriteLine(Totals(ranking.sums[0], ranking.sums[1]));
  bulletin.WriteLine("  \x1b[36m " + std::string(73, '='));
  bulletin.WriteLine(kCredit);
  bulletin.Write("\x1b[0m\x01");
  return {};
}

constexpr BulletinDefinition kXfers{
    .program = "xfers",
    .bulletin = "xfers.ans",
    .banner = {},         // none
    .shared_banner = {},  // none
    .usage = {},          // no place count
    .fixed_places = kPlaces,
    .tables = {TopTen(Counter::UploadBytes), TopTen(Counter::DownloadBytes)},
    // Summed wide, so that the board's totals show their true value.
    .sums = {Counter::UploadBytes, Counter::DownloadBytes},
    .write = WriteBoard,
    .closing = {.blank_first = true,
                .thanks = "You used Xfer/Rnk! 0.20\xE1 by VOSK/Murta! - 'XFERS.ANS' Created.",
                .support = false},
    .about = "the top ten uploaders and downloaders by bytes, with the time of the run",
};

}  // namespace

const BulletinDefinition& XfersBulletin() {
  return kXfers;
}

}  // namespace bbsrank
