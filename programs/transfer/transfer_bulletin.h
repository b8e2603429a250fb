// The four transfer bulletins: the board's top downloaders and uploaders, by files or by
// bytes, with the board's own totals. One text, four sets of settings.
#pragma once

#include <array>
#include <string_view>

#include "definition.h"

namespace bbsrank {

inline constexpr std::array<std::string_view, 4> kTransferPrograms = {"grabnums", "sendnums",
                                                                      "sendsize", "grabsize"};

// The bulletin of `program`, one of kTransferPrograms.
const BulletinDefinition& TransferBulletin(std::string_view program);

}  // namespace bbsrank
