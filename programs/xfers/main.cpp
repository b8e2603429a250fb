// xfers: the board's top ten uploaders and downloaders side by side, stamped with the
// moment of the run, over the totals of every user.
#include <cstdint>
#include <string>

#include "banner.h"
#include "bulletin.h"
#include "calendar.h"
#include "columns.h"
#include "console.h"
#include "dotted.h"
#include "scan.h"

namespace {

using namespace bbsrank;
using namespace bbsrank::xfers;

constexpr std::string_view kProgram = "xfers";
constexpr std::string_view kBulletinName = "xfers.ans";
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
constexpr std::string_view kClosing =
    "You used Xfer/Rnk! 0.20\xE1 by VOSK/Murta! - 'XFERS.ANS' Created.";

RankOptions TopTen(Counter key) {
  // Every user takes part: the skip flag does not keep anyone off this board.
  return RankOptions{.key = key,
                     .places = kPlaces,
                     .honour_skip = false,
                     .keep_second_text = false,
                     .carried = std::nullopt};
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

}  // namespace

int main() {
  PrepareProcess();
  if (!FileExists(kUserFileName)) return ReportUsersMissing();

  RankTable uploads(TopTen(Counter::UploadBytes));
  RankTable downloads(TopTen(Counter::DownloadBytes));
  // Summed wide, so that the board's totals show their true value.
  std::int64_t uploaded = 0;
  std::int64_t downloaded = 0;
  const auto sum = [&uploaded, &downloaded](const UserRecord& record) {
    uploaded += CounterOf(record, Counter::UploadBytes);
    downloaded += CounterOf(record, Counter::DownloadBytes);
  };
  if (Failure failure = ScanUsers({&uploads, &downloads}, sum)) {
    return ReportFailure(kProgram, failure);
  }

  const ClockReading now = ReadLocalClock();
  Bulletin bulletin;
  if (Failure failure = bulletin.Hold(kBulletinName)) return ReportFailure(kProgram, failure);
  bulletin.WriteLine("\x1b[0m\x0C");
  bulletin.WriteLine(Stamp(now));
  bulletin.WriteLine("   \x1b[36m" + std::string(73, '='));
  bulletin.WriteLine(kHeadings);
  bulletin.WriteLine(kUnderlines);
  for (int place = 1; place <= kPlaces; ++place) {
    bulletin.WriteLine(Row(place, uploads.Place(place), downloads.Place(place)));
  }
  bulletin.WriteLine(kSumRule);
  bulletin.WriteLine(Totals(uploaded, downloaded));
  bulletin.WriteLine("  \x1b[36m " + std::string(73, '='));
  bulletin.WriteLine(kCredit);
  bulletin.Write("\x1b[0m\x01");
  if (Failure failure = bulletin.Commit()) return ReportFailure(kProgram, failure);

  ConsoleLine("");
  ConsoleLine(kClosing);
  return 0;
}
