// The one run of every command of the suite: each of the eight programs and bbsrank.
#pragma once

#include <span>
#include <string_view>

#include "bulletin/definition.h"
#include "run/command_line.h"

namespace bbsrank {

// The whole run: the command line; USERS.DAT must be there (it stays open for the scan); the
// place count, when a bulletin takes one; one scan of the user file for every bulletin; then
// every bulletin held and written, all committed together, and each in turn with its closing
// lines or its failure on the console. A failure of the user file ends the run before any
// bulletin is touched; a failure of one bulletin leaves the others to be written. Returns the
// exit status: 0, or the DOS number of the first failure.
int RunCommand(const Command& command, int argc, char* argv[]);

// A program's run: its one bulletin, its place count from its first argument.
int RunProgram(const BulletinDefinition& bulletin, int argc, char* argv[]);

}  // namespace bbsrank
