// What every run does first.
#include "platform.h"

namespace bbsrank {

// Windows has neither SIGPIPE nor file size signals, and its runtime gives a program
// closed standard handles of its own.
void PrepareProcess() {}

}  // namespace bbsrank
