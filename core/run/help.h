// The text of --help for a program of the suite.
#pragma once

#include <string>
#include <string_view>

#include "bulletin/definition.h"

namespace bbsrank {

// The program's command line, what it reads and writes, its exit statuses and where its
// manual page is: lines split at "\n", no line end after the last.
std::string ProgramHelp(const BulletinDefinition& bulletin);

// True for the words that ask a command for its help: --help, -h, -? and /?.
bool IsHelpWord(std::string_view argument);

}  // namespace bbsrank
