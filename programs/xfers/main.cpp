// xfers: the board's top ten uploaders and downloaders side by side, stamped with the
// moment of the run, over the totals of every user.
#include "run/run.h"
#include "xfers_bulletin.h"

int main(int argc, char* argv[]) {
  return bbsrank::RunProgram(bbsrank::XfersBulletin(), argc, argv);
}
