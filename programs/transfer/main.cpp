// grabnums, sendnums, sendsize, grabsize: the board's top downloaders and uploaders, by files
// or by bytes, with the board's own totals. One program; the build picks its variant.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "banner.h"
#include "bulletin.h"
#include "columns.h"
#include "console.h"
#include "place_count.h"
#include "rows.h"
#include "scan.h"
#include "system_record.h"

namespace {

using namespace bbsrank;

// Everything in which the four programs differ.
struct TransferVariant {
  std::string_view program;
  std::string_view usage;
  std::string_view bulletin;
  Counter ranked;
  Counter carried;
  int ranked_width;
  int carried_width;
  int first_total_width;
  int second_total_width;
  SystemCounter first_total;
  SystemCounter second_total;
  std::string_view credit_name;
  std::string_view closing;
};

constexpr std::array kVariants{
    TransferVariant{
        .program = "grabnums",
        .usage = "Usage: GRABNUMS \x3C#downers\x3E",
        .bulletin = "grabnums.ans",
        .ranked = Counter::DownloadFiles,
        .carried = Counter::DownloadBytes,
        .ranked_width = 14,
        .carried_width = 11,
        .first_total_width = 7,
        .second_total_width = 11,
        .first_total = SystemCounter::TotalDownloadFiles,
        .second_total = SystemCounter::TotalDownloadBytes,
        .credit_name = "RankGRABS",
        .closing = "Thank You For Using RankGrabs v1.01\xE1 for Halvorine. GRABNUMS.ANS Created.",
    },
    TransferVariant{
        .program = "sendnums",
        .usage = "Usage: SENDNUMS \x3C#uppers\x3E",
        .bulletin = "sendnums.ans",
        .ranked = Counter::UploadFiles,
        .carried = Counter::UploadBytes,
        .ranked_width = 14,
        .carried_width = 11,
        .first_total_width = 7,
        .second_total_width = 11,
        .first_total = SystemCounter::TotalUploadFiles,
        .second_total = SystemCounter::TotalUploadBytes,
        .credit_name = "RankSENDS",
        .closing = "Thank You For Using RankSends v1.01\xE1 for Halvorine. SENDNUMS.ANS Created.",
    },
    TransferVariant{
        .program = "sendsize",
        .usage = "Usage: SENDSIZE \x3C#uppers\x3E",
        .bulletin = "sendsize.ans",
        .ranked = Counter::UploadBytes,
        .carried = Counter::UploadFiles,
        .ranked_width = 19,
        .carried_width = 6,
        .first_total_width = 12,
        .second_total_width = 6,
        .first_total = SystemCounter::TotalUploadBytes,
        .second_total = SystemCounter::TotalUploadFiles,
        .credit_name = "RankSendV",
        .closing = "Thank You For Using RankSendV v1.01\xE1 for Halvorine. SENDSIZE.ANS Created.",
    },
    TransferVariant{
        .program = "grabsize",
        .usage = "Usage: GRABSIZE \x3C#downers\x3E",
        .bulletin = "grabsize.ans",
        .ranked = Counter::DownloadBytes,
        .carried = Counter::DownloadFiles,
        .ranked_width = 19,
        .carried_width = 6,
        .first_total_width = 12,
        .second_total_width = 6,
        .first_total = SystemCounter::TotalDownloadBytes,
        .second_total = SystemCounter::TotalDownloadFiles,
        .credit_name = "RankGrabV",
        .closing = "Thank You For Using RankGrabV v1.01\xE1 for Halvorine. GRABSIZE.ANS Created.",
    },
};

// The build names the program (BBSRANK_TRANSFER_PROGRAM); a name not in the table is no build.
constexpr std::size_t VariantIndex(std::string_view program) {
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (kVariants[i].program == program) return i;
  }
  return kVariants.size();
}
constexpr std::size_t kVariantIndex = VariantIndex(BBSRANK_TRANSFER_PROGRAM);
static_assert(kVariantIndex < kVariants.size(), "no transfer variant of that name");
constexpr const TransferVariant& kVariant = kVariants[kVariantIndex];

constexpr std::string_view kBannerName = "ringlist.ban";

// Place, name, second text, the ranked counter right-aligned, a slash, the carried one.
std::string TransferRow(int place, const RankedPlace& entry) {
  std::string row = RankedRowHead("", place, entry, 24);
  row += "\x1b[0m";
  row += PadLeft(IntToText(entry.value), kVariant.ranked_width);
  row += " / \x1b[0m";
  row += PadRight(IntToText(entry.carried), kVariant.carried_width);
  return row;
}

// The rule and the board's two totals share one line.
std::string TotalsLine(const SystemRecord& system) {
  std::string line = "\x1b[36m-==============================================[Totals:\x1b[1;37m ";
  line += PadLeft(IntToText(CounterOf(system, kVariant.first_total)), kVariant.first_total_width);
  line += " / ";
  line +=
      PadRight(IntToText(CounterOf(system, kVariant.second_total)), kVariant.second_total_width);
  line += "\x1b[0;36m=-";
  return line;
}

}  // namespace

int main(int argc, char* argv[]) {
  PrepareProcess();
  const std::string_view program = kVariant.program;
  const std::optional<int> places = PlacesToRank(argc, argv, kVariant.usage);
  if (!places) return 0;

  RankTable users({.key = kVariant.ranked,
                   .places = *places,
                   .honour_skip = true,
                   .keep_second_text = true,
                   .carried = kVariant.carried});
  if (Failure failure = ScanUsers({&users})) return ReportFailure(program, failure);

  // A failure from here on leaves the earlier bulletin as it was: an uncommitted bulletin
  // is dropped.
  Bulletin bulletin;
  if (Failure failure = bulletin.Hold(kVariant.bulletin)) return ReportFailure(program, failure);
  if (Failure failure = CopyBanner(bulletin, kBannerName)) return ReportFailure(program, failure);
  for (int place = 1; place <= *places; ++place) {
    bulletin.WriteLine(TransferRow(place, users.Place(place)));
  }
  // The rows are composed before the board's totals are read.
  if (bulletin.failure()) return ReportFailure(program, bulletin.failure());
  SystemRecord system;
  if (Failure failure = ReadSystemRecord(system)) return ReportFailure(program, failure);
  bulletin.WriteLine(TotalsLine(system));
  bulletin.WriteLine(CreditLine(" ", kVariant.credit_name));
  bulletin.Write("\x01");
  if (Failure failure = bulletin.Commit()) return ReportFailure(program, failure);

  ConsoleLine("");
  ConsoleLine(kVariant.closing);
  return 0;
}
