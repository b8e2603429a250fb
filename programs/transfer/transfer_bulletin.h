// The four transfer bulletins: the board's top downloaders and uploaders, by files or by
// bytes, with the board's own totals. One text, four sets of settings.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "bulletin/definition.h"

namespace bbsrank {

inline constexpr std::array<std::string_view, 4> kTransferPrograms = {"grabnums", "sendnums",
                                                                      "sendsize", "grabsize"};

// One of kTransferPrograms, chosen by its name when the program is compiled: a name that is
// none of them does not build.
struct TransferProgram {
  template <std::size_t N>
  consteval TransferProgram(const char (&program)[N])
      : index(IndexOf(std::string_view(program, N - 1))) {}
  std::size_t index;

 private:
  static consteval std::size_t IndexOf(std::string_view program) {
    for (std::size_t i = 0; i < kTransferPrograms.size(); ++i) {
      if (kTransferPrograms[i] == program) return i;
    }
    throw "no transfer bulletin of that name";
  }
};

const BulletinDefinition& TransferBulletin(TransferProgram program);

}  // namespace bbsrank
