// The board's system record, BBS.DAT: its running transfer totals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/failure.h"
#include "board/record_layout.h"

namespace bbsrank {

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
