// grabnums, sendnums, sendsize, grabsize: the board's top downloaders and uploaders, by files
// or by bytes, with the board's own totals. One program; the build names its variant.
#include <algorithm>

#include "run.h"
#include "transfer_bulletin.h"

static_assert(std::find(bbsrank::kTransferPrograms.begin(), bbsrank::kTransferPrograms.end(),
                        BBSRANK_TRANSFER_PROGRAM) != bbsrank::kTransferPrograms.end(),
              "no transfer variant of that name");

int main(int argc, char* argv[]) {
  return bbsrank::RunProgram(bbsrank::TransferBulletin(BBSRANK_TRANSFER_PROGRAM), argc, argv);
}
