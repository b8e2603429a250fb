// The text of --help for a program of the suite.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bulletin/definition.h"

namespace bbsrank {

// The program's command line, what it reads and writes, its exit statuses and where its
// manual page is: lines split at "\n", no line end after the last.
std::string ProgramHelp(const BulletinDefinition& bulletin);

// bbsrank's usage line, from its options (kOptions).
std::string BbsrankUsage();

// bbsrank's help, from its options and `suite`, the bulletins it can write in their order:
// lines split at "\n", no line end after the last, none over 82 columns.
std::string BbsrankHelp(std::span<const BulletinDefinition* const> suite);

// True for the words that ask a command for its help: --help, -h, -? and /?.
bool IsHelpWord(std::string_view argument);

}  // namespace bbsrank
