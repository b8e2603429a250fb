// grabnums, sendnums, sendsize, grabsize: the board's top downloaders and uploaders, by files
// or by bytes, with the board's own totals. One program; the build names its variant.
#include "run/run.h"
#include "transfer_bulletin.h"

int main(int argc, char* argv[]) {
  return bbsrank::RunProgram(bbsrank::TransferBulletin(BBSRANK_PROGRAM), argc, argv);
}
