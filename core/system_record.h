// The board's system record, BBS.DAT: its running transfer totals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure.h"

namespace bbsrank {

// Only the first record of the file is read; the rest of the file passes unread.
inline constexpr std::size_t kSystemRecordSize = 241;

// The four board totals, by their offsets. Unlike a user record, each pair here puts the
// download counter first.
enum class SystemCounter : std::uint16_t {
  TotalDownloadFiles = 159,
  TotalUploadFiles = 163,
  TotalDownloadBytes = 167,
  TotalUploadBytes = 171,
};

struct SystemRecord {
  std::array<unsigned char, kSystemRecordSize> bytes{};
};

// Reads the first record of BBS.DAT (its name found without regard to letter case), for
// reading only. A missing file fails with 2, an unreadable one with 5, one shorter than a
// record with 100. `directory`: where BBS.DAT is ("" for the current directory).
Failure ReadSystemRecord(SystemRecord& record, std::string_view directory = {});

// A total as stored: never checked, converted or summed.
std::int32_t CounterOf(const SystemRecord& record, SystemCounter counter);

}  // namespace bbsrank
