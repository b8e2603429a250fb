#include "ringlist_bulletin.h"

#include <string>

#include "bulletin/columns.h"
#include "bulletin/layout.h"

namespace bbsrank {
namespace {

constexpr std::string_view kRule =
    "\x1b[36m-=============================================================================-"
    "\x1b[0m";
// The credit ends in the rows' last column.
constexpr std::string_view kCreditLead = "                                          ";

// Place, name, second text, then the number of calls right-aligned in 28 columns.
std::string CallerRow(int place, const RankedPlace& entry) {
  std::string row = RankedRowHead("", place, entry, 25);
  row += kReset;
  row += PadLeft(IntToText(entry.value), 28);
  return row;
}

Failure WriteCallers(Bulletin& bulletin, const Ranking& ranking, SystemAndClock&) {
  const RankTable& callers = *ranking.tables[0];
  for (int place = 1; place <= ranking.places; ++place) {
    bulletin.WriteLine(CallerRow(place, callers.Place(place)));
  }
  bulletin.WriteLine(kRule);
  bulletin.WriteLine(CreditLine(kCreditLead, "RankRING"));
  bulletin.Write("\x01");
  return {};
}

constexpr BulletinDefinition kRinglist{
    .program = "ringlist",
    .bulletin = "ringlist.ans",
    .banner = "ringlist.ban",
    .shared_banner = {},  // none
    .usage = "Usage: RINGLIST <#callers>",
    .tables = {RankOptions{.key = Counter::Calls,
                           .honour_skip = true,
                           .keep_second_text = true,
                           .carried = std::nullopt}},
    .write = WriteCallers,
    .closing = {.blank_first = true,
                .thanks = "Thank You For Using Rank Ringers v1.00\xE1 for Halvorine. "
                          "RINGLIST.ANS Created.",
                .support = true},
    .about = "the board's N most frequent callers, by number of calls",
};

}  // namespace

const BulletinDefinition& RinglistBulletin() {
  return kRinglist;
}

}  // namespace bbsrank
