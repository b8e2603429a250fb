// noters: the bulletin of the board's most active message posters, with board-wide totals.
#include "noters_bulletin.h"
#include "run/run.h"

int main(int argc, char* argv[]) {
  return bbsrank::RunProgram(bbsrank::NotersBulletin(), argc, argv);
}
