// best: the boxed bulletin of the board's top five uploaders and top five downloaders.
#include "best_bulletin.h"
#include "run/run.h"

int main(int argc, char* argv[]) {
  return bbsrank::RunProgram(bbsrank::BestBulletin(), argc, argv);
}
