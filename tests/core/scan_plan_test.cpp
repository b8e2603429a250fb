#include "run/scan_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bbsrank {
namespace {

// Tables and bulletins written field by field: only what the plan reads.
constexpr RankOptions Table(Counter key, bool honour_skip = true, bool keep_second_text = false,
                            std::optional<Counter> carried = std::nullopt) {
  RankOptions table;
  table.key = key;
  table.honour_skip = honour_skip;
  table.keep_second_text = keep_second_text;
  table.carried = carried;
  return table;
}

// A bulletin with a place count (fixed_places 0) or fixed lists.
constexpr BulletinDefinition Bulletin(int fixed_places, std::optional<RankOptions> first,
                                      std::optional<RankOptions> second = std::nullopt,
                                      std::optional<Counter> first_sum = std::nullopt,
                                      std::optional<Counter> second_sum = std::nullopt) {
  BulletinDefinition bulletin;
  bulletin.fixed_places = fixed_places;
  bulletin.tables = {first, second};
  bulletin.sums = {first_sum, second_sum};
  return bulletin;
}

constexpr RankOptions kCalls = Table(Counter::Calls);
constexpr RankOptions kCallsAll = Table(Counter::Calls, false);
constexpr RankOptions kUploads = Table(Counter::UploadBytes);

constexpr BulletinDefinition kCallsCounted = Bulletin(0, kCalls);
constexpr BulletinDefinition kCallsFixedTen = Bulletin(10, kCalls);
constexpr BulletinDefinition kCallsFixedFive = Bulletin(5, kCalls);
constexpr BulletinDefinition kCallsAllCounted = Bulletin(0, kCallsAll);
constexpr BulletinDefinition kCallsNamedCounted = Bulletin(0, Table(Counter::Calls, true, true));
constexpr BulletinDefinition kCallsWithPostsCounted =
    Bulletin(0, Table(Counter::Calls, true, false, Counter::MessagesPosted));
constexpr BulletinDefinition kCallsWithUploadsCounted =
    Bulletin(0, Table(Counter::Calls, true, false, Counter::UploadFiles));
constexpr BulletinDefinition kUploadsCounted = Bulletin(0, kUploads);
constexpr BulletinDefinition kTwoTables =
    Bulletin(5, kUploads, kCallsAll, Counter::Calls, Counter::UploadBytes);
constexpr BulletinDefinition kSumsCalls = Bulletin(0, std::nullopt, std::nullopt, Counter::Calls);
constexpr BulletinDefinition kSumsPosts =
    Bulletin(0, std::nullopt, std::nullopt, std::nullopt, Counter::MessagesPosted);

std::string CounterName(Counter counter) {
  switch (counter) {
    case Counter::UploadFiles:
      return "UploadFiles";
    case Counter::DownloadFiles:
      return "DownloadFiles";
    case Counter::UploadBytes:
      return "UploadBytes";
    case Counter::DownloadBytes:
      return "DownloadBytes";
    case Counter::Calls:
      return "Calls";
    case Counter::MessagesPosted:
      return "MessagesPosted";
    case Counter::SecondCount:
      return "SecondCount";
  }
  return "?";
}

// "Calls 10", then " all" when skipped records rank too, " +second", " +carried Counter".
std::string Shown(const RankOptions& table) {
  std::string shown = CounterName(table.key) + " " + std::to_string(table.places);
  if (!table.honour_skip) shown += " all";
  if (table.keep_second_text) shown += " +second";
  if (table.carried) shown += " +carried " + CounterName(*table.carried);
  return shown;
}

// "places 10: tables 0 -, sums - 1": each bulletin's places and where its tables and sums are.
std::string Shown(const PlannedBulletin& bulletin) {
  std::string shown = "places " + std::to_string(bulletin.places) + ": tables";
  for (const auto& table : bulletin.tables) {
    shown += table ? " " + std::to_string(*table) : " -";
  }
  shown += ", sums";
  for (const auto& sum : bulletin.sums) shown += sum ? " " + std::to_string(*sum) : " -";
  return shown;
}

TEST(PlanScan, SharesTablesWidensPlacesAndCarriesCounters) {
  const struct {
    const char* what;
    std::vector<const BulletinDefinition*> bulletins;
    int place_count;
    std::vector<std::string> tables;
    std::vector<std::string> sums;
    std::vector<std::string> planned;
  } cases[] = {
      {"one counted bulletin takes the place count",
       {&kCallsCounted},
       7,
       {"Calls 7"},
       {},
       {"places 7: tables 0 -, sums - -"}},
      {"fixed lists ignore the place count",
       {&kCallsFixedTen},
       3,
       {"Calls 10"},
       {},
       {"places 10: tables 0 -, sums - -"}},
      {"a shorter list of the same key shares the longer table, widened",
       {&kCallsCounted, &kCallsFixedTen},
       3,
       {"Calls 10"},
       {},
       {"places 3: tables 0 -, sums - -", "places 10: tables 0 -, sums - -"}},
      {"widened whichever comes first",
       {&kCallsFixedFive, &kCallsCounted},
       20,
       {"Calls 20"},
       {},
       {"places 5: tables 0 -, sums - -", "places 20: tables 0 -, sums - -"}},
      {"a table that ranks skipped records too is another table",
       {&kCallsCounted, &kCallsAllCounted},
       10,
       {"Calls 10", "Calls 10 all"},
       {},
       {"places 10: tables 0 -, sums - -", "places 10: tables 1 -, sums - -"}},
      {"the second text is kept for the table if any of its bulletins shows it",
       {&kCallsCounted, &kCallsNamedCounted, &kCallsFixedFive},
       8,
       {"Calls 8 +second"},
       {},
       {"places 8: tables 0 -, sums - -", "places 8: tables 0 -, sums - -",
        "places 5: tables 0 -, sums - -"}},
      {"a carried counter joins a table that carries none",
       {&kCallsCounted, &kCallsWithPostsCounted},
       10,
       {"Calls 10 +carried MessagesPosted"},
       {},
       {"places 10: tables 0 -, sums - -", "places 10: tables 0 -, sums - -"}},
      {"and a table that carries one serves a bulletin that shows none",
       {&kCallsWithPostsCounted, &kCallsCounted},
       10,
       {"Calls 10 +carried MessagesPosted"},
       {},
       {"places 10: tables 0 -, sums - -", "places 10: tables 0 -, sums - -"}},
      {"two carried counters need two tables; a third bulletin shares the first",
       {&kCallsWithPostsCounted, &kCallsWithUploadsCounted, &kCallsCounted},
       4,
       {"Calls 4 +carried MessagesPosted", "Calls 4 +carried UploadFiles"},
       {},
       {"places 4: tables 0 -, sums - -", "places 4: tables 1 -, sums - -",
        "places 4: tables 0 -, sums - -"}},
      {"another key is another table",
       {&kCallsCounted, &kUploadsCounted},
       10,
       {"Calls 10", "UploadBytes 10"},
       {},
       {"places 10: tables 0 -, sums - -", "places 10: tables 1 -, sums - -"}},
      {"a bulletin's second table and its sums, each shared with those before",
       {&kUploadsCounted, &kCallsAllCounted, &kSumsPosts, &kTwoTables, &kSumsCalls},
       3,
       {"UploadBytes 5", "Calls 5 all"},
       {"MessagesPosted", "Calls", "UploadBytes"},
       {"places 3: tables 0 -, sums - -", "places 3: tables 1 -, sums - -",
        "places 3: tables - -, sums - 0", "places 5: tables 0 1, sums 1 2",
        "places 3: tables - -, sums 1 -"}},
      {"no bulletin, no table", {}, 10, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const ScanPlan plan = PlanScan(c.bulletins, c.place_count);
    std::vector<std::string> tables;
    for (const RankOptions& table : plan.tables) tables.push_back(Shown(table));
    std::vector<std::string> sums;
    for (Counter counter : plan.sums) sums.push_back(CounterName(counter));
    std::vector<std::string> planned;
    for (const PlannedBulletin& bulletin : plan.bulletins) planned.push_back(Shown(bulletin));
    EXPECT_EQ(tables, c.tables) << c.what;
    EXPECT_EQ(sums, c.sums) << c.what;
    EXPECT_EQ(planned, c.planned) << c.what;
  }
}

}  // namespace
}  // namespace bbsrank
