#include "transfer_bulletin.h"

#include <string>

#include "bulletin/columns.h"
#include "bulletin/layout.h"

namespace bbsrank {
namespace {

// Everything in which the four bulletins differ.
struct TransferVariant {
  std::string_view usage;
  std::string_view bulletin;
  std::string_view banner;  // its own; ringlist.ban stands in when it is not there
  std::string_view about;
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
        .usage = "Usage: GRABNUMS <#downers>",
        .bulletin = "grabnums.ans",
        .banner = "grabnums.ban",
        .about = "the board's N top downloaders by files, with the board's totals",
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
        .usage = "Usage: SENDNUMS <#uppers>",
        .bulletin = "sendnums.ans",
        .banner = "sendnums.ban",
        .about = "the board's N top uploaders by files, with the board's totals",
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
        .usage = "Usage: SENDSIZE <#uppers>",
        .bulletin = "sendsize.ans",
        .banner = "sendsize.ban",
        .about = "the board's N top uploaders by bytes, with the board's totals",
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
        .usage = "Usage: GRABSIZE <#downers>",
        .bulletin = "grabsize.ans",
        .banner = "grabsize.ban",
        .about = "the board's N top downloaders by bytes, with the board's totals",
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

// The banner that ringlist and the transfer bulletins share.
constexpr std::string_view kSharedBanner = "ringlist.ban";

// Place, name, second text, the ranked counter right-aligned, a slash, the carried one.
std::string TransferRow(const TransferVariant& variant, int place, const RankedPlace& entry) {
  std::string row = RankedRowHead("", place, entry, 24);
  row += kReset;
  row += PadLeft(IntToText(entry.value), variant.ranked_width);
  row += " / \x1b[0m";
  row += PadRight(IntToText(entry.carried), variant.carried_width);
  return row;
}

// The rule and the board's two totals share one line.
std::string TotalsLine(const TransferVariant& variant, const SystemRecord& system) {
  std::string line = "\x1b[36m-==============================================[Totals:\x1b[1;37m ";
  line += PadLeft(IntToText(CounterOf(system, variant.first_total)), variant.first_total_width);
  line += " / ";
  line += PadRight(IntToText(CounterOf(system, variant.second_total)), variant.second_total_width);
  line += "\x1b[0;36m=-";
  return line;
}

template <std::size_t kVariant>
Failure WriteTransfers(Bulletin& bulletin, const Ranking& ranking,
                       SystemAndClock& system_and_clock) {
  const TransferVariant& variant = kVariants[kVariant];
  const RankTable& users = *ranking.tables[0];
  for (int place = 1; place <= ranking.places; ++place) {
    bulletin.WriteLine(TransferRow(variant, place, users.Place(place)));
  }
  // The rows are composed before the board's totals are read.
  if (bulletin.failure()) return bulletin.failure();
  SystemRecord system;
  if (Failure failure = system_and_clock.System(system)) return failure;
  bulletin.WriteLine(TotalsLine(variant, system));
  bulletin.WriteLine(CreditLine(" ", variant.credit_name));
  bulletin.Write("\x01");
  return {};
}

template <std::size_t kVariant>
constexpr BulletinDefinition Definition() {
  const TransferVariant& variant = kVariants[kVariant];
  return BulletinDefinition{
      .program = kTransferPrograms[kVariant],
      .bulletin = variant.bulletin,
      .banner = variant.banner,
      .shared_banner = kSharedBanner,
      .usage = variant.usage,
      .tables = {RankOptions{.key = variant.ranked,
                             .honour_skip = true,
                             .keep_second_text = true,
                             .carried = variant.carried}},
      .write = WriteTransfers<kVariant>,
      .closing = {.blank_first = true, .thanks = variant.closing, .support = false},
      .about = variant.about,
      .reads_system_file = true,
  };
}

constexpr std::array kTransfers{Definition<0>(), Definition<1>(), Definition<2>(), Definition<3>()};
static_assert(kTransfers.size() == kVariants.size() &&
              kVariants.size() == kTransferPrograms.size());

}  // namespace

const BulletinDefinition& TransferBulletin(TransferProgram program) {
  return kTransfers[program.index];
}

}  // namespace bbsrank
