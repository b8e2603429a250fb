#include "best_bulletin.h"

#include <string>
#include <string_view>

#include "best_columns.h"
#include "bulletin/columns.h"

namespace bbsrank {
namespace {

constexpr int kPlaces = 5;

constexpr std::string_view kTitle = "\x1b[1;30m \xFE [K!W]'s Best 5 Board v1.o\xE1, by Vosk [K!W]";
constexpr std::string_view kBandTop =
    "\x1b[1;37m \xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC"
    "\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC\xDC";
constexpr std::string_view kBandTitle = " \x1b[0;30;47m  Highest Uploads/Downloads  \x1b[0m ";
constexpr std::string_view kBandBottom =
    "\x1b[1;30m \xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF"
    "\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xDF";
// Eleven rule characters fading from white through cyan to blue.
constexpr std::string_view kFadingRule =
    "\x1b[1;37m\xC4\x1b[1;36m\xC4\x1b[0;36m\xC4\x1b[1;34m\xC4\xC4\x1b[0;"
    "34m\xC4\xC4\xC4\xC4\xC4\xC4 ";
constexpr std::string_view kUploadHeading = "\x1b[1;30mTop \x1b[0m5\x1b[1;30m Uploaders\x1b[0m";
constexpr std::string_view kDownloadHeading = "\x1b[1;30mTop \x1b[0m5\x1b[1;30m Downloaders\x1b[0m";

static_assert(kBandTop.size() == 8 + 29 && kBandBottom.size() == 8 + 29);

// "[p]", a blue arrow, the dotted name, the figure in thousands, "K" and what was moved.
std::string PlaceRow(int place, const RankedPlace& entry, std::string_view moved) {
  std::string row = "\x1b[1;30m[\x1b[1;37m" + IntToText(place) + "\x1b[1;30m]\x1b[0m";
  row += " \x1b[0;34m\x1D \x1b[1;37m";
  row += best::NameColumn(entry.name);
  row += best::KiloFigure(entry.value);
  row += "\x1b[1;30mK ";
  row += moved;
  return row;
}

void WriteList(Bulletin& bulletin, std::string_view heading, const RankTable& list,
               std::string_view moved) {
  bulletin.WriteLine(std::string(kFadingRule) + std::string(heading));
  bulletin.WriteLine("");
  for (int place = 1; place <= kPlaces; ++place) {
    bulletin.WriteLine(PlaceRow(place, list.Place(place), moved));
  }
  bulletin.WriteLine("");
}

Failure WriteBest(Bulletin& bulletin, const Ranking& ranking, SystemAndClock&) {
  bulletin.WriteLine("\x0C");
  bulletin.WriteLine(kTitle);
  bulletin.WriteLine("");
  bulletin.WriteLine(kBandTop);
  bulletin.WriteLine(kBandTitle);
  bulletin.WriteLine(kBandBottom);
  bulletin.WriteLine("");
  WriteList(bulletin, kUploadHeading, *ranking.tables[0], "Uploaded");
  WriteList(bulletin, kDownloadHeading, *ranking.tables[1], "Downloaded");
  bulletin.WriteLine("\x01");
  return {};
}

constexpr RankOptions TopFive(Counter key) {
  return RankOptions{
      .key = key, .honour_skip = true, .keep_second_text = false, .carried = std::nullopt};
}

constexpr BulletinDefinition kBest{
    .program = "best",
    .bulletin = "best-pcb.ans",
    .banner = {},         // none
    .shared_banner = {},  // none
    .usage = {},          // no place count
    .fixed_places = kPlaces,
    .tables = {TopFive(Counter::UploadBytes), TopFive(Counter::DownloadBytes)},
    .write = WriteBest,
    .closing = {.blank_first = true,
                .thanks = "Thank You For Using Best Xfer Leaders v1.00\xE1 for Halvorine. "
                          "BEST-PCB.ANS Created.",
                .support = true},
    .about = "the top five uploaders and downloaders, boxed, in thousands of bytes",
};

}  // namespace

const BulletinDefinition& BestBulletin() {
  return kBest;
}

}  // namespace bbsrank
