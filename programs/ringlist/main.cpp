// ringlist: the bulletin of the board's most frequent callers.
#include "ringlist_bulletin.h"
#include "run/run.h"

int main(int argc, char* argv[]) {
  return bbsrank::RunProgram(bbsrank::RinglistBulletin(), argc, argv);
}
