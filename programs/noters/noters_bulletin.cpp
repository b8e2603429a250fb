#include "noters_bulletin.h"

#include <cstdint>
#include <string>

#include "bulletin/columns.h"
#include "bulletin/layout.h"

namespace bbsrank {
namespace {

// Place, name, second text, then messages posted and the second count, 14 columns each.
std::string PosterRow(int place, const RankedPlace& entry) {
  std::string row = RankedRowHead("\x1b[36m", place, entry, 25);
  row += kMagenta;
  row += PadLeft(IntToText(entry.value), 14);
  row += PadLeft(IntToText(entry.carried), 14);
  return row;
}

// The rule runs into the totals on one line; a total wider than its column keeps its
// first characters.
std::string TotalsLine(std::int64_t messages, std::int64_t second_count) {
  std::string line = "\x1b[36m-==============================================\x1b[0m[\x1b[36m";
  line += "Totals: ";
  line += kGreen;
  line += DotPadLeft(IntToText(messages), 8);
  line += ' ';
  line += DotPadLeft(IntToText(second_count), 13);
  line += "\x1b[0m]\x1b[36m\x1b[0m";
  return line;
}

Failure WritePosters(Bulletin& bulletin, const Ranking& ranking, SystemAndClock&) {
  const RankTable& posters = *ranking.tables[0];
  for (int place = 1; place <= ranking.places; ++place) {
    bulletin.WriteLine(PosterRow(place, posters.Place(place)));
  }
  bulletin.WriteLine(TotalsLine(ranking.sums[0], ranking.sums[1]));
  bulletin.WriteLine(CreditLine(" ", "RankNOTEMAKER"));
  bulletin.Write("\x01");
  return {};
}

constexpr BulletinDefinition kNoters{
    .program = "noters",
    .bulletin = "noters.ans",
    .banner = "noters.ban",
    .shared_banner = {},  // none
    .usage = "Usage: TOP <#msgposters>",
    .tables = {RankOptions{.key = Counter::MessagesPosted,
                           .honour_skip = true,
                           .keep_second_text = true,
                           .carried = Counter::SecondCount}},
    // Summed over every record, skipped or ranked or not.
    .sums = {Counter::MessagesPosted, Counter::SecondCount},
    .write = WritePosters,
    .closing = {.blank_first = false,
                .thanks = "Thank You For Using Rank Note Maker v1.00\xE1 for Halvorine. "
                          "NOTERS.ANS Created.",
                .support = true},
    .about = "the board's N top message posters, with totals over all users",
};

}  // namespace

const BulletinDefinition& NotersBulletin() {
  return kNoters;
}

}  // namespace bbsrank
