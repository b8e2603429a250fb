// The one run of every command of the suite: each of the eight programs and bbsrank.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "board/clock.h"
#include "bulletin/definition.h"
#include "run/command_line.h"

namespace bbsrank {

// At most this many bulletins are held at once, each with its plain copy (--plain): the suite's
// eight. A run that names more (a program named twice) writes them in rounds of this many, each
// round's bulletins committed together and then their pages, so that a run never holds more
// than twice this many files, nor this many pages and the index.
inline constexpr std::size_t kBulletinsAtOnce = 8;

// The whole run: the command line; USERS.DAT must be there (it stays open for the scan); the
// place count, when a bulletin takes one; one scan of the user file for every bulletin; then
// every bulletin held and written, all committed together (each with its plain copy, with
// --plain; in rounds of kBulletinsAtOnce), then the pages (--html), and each bulletin in turn
// with its closing lines or its failure on the console. A failure of the user file ends the run
// before any bulletin is touched; a failure of one bulletin leaves the others to be written.
// Returns the exit status: 0, or the DOS number of the first failure.
int RunCommand(const Command& command, int argc, char* argv[]);

// What a run did, for a caller in the same process.
struct RunOutcome {
  int status = 0;  // the exit status: 0, or the DOS number of the first failure (1: refused)
  // By bulletin of the request, once they were held: its failure (none: committed), or its
  // plain copy's when the copy left it as it was. Empty when the run ended before (a refusal,
  // the user file, the scan); the status says why.
  std::vector<Failure> bulletins;
  // With --plain, once the bulletins were held: by bulletin its plain copy's failure (none:
  // committed with it, or not written because the bulletin failed).
  std::vector<Failure> copies;
  // With --html, once the bulletins were committed: by bulletin its page's failure, then the
  // index's (none when the run writes no index).
  std::vector<Failure> pages;
  // Why the run ended before any bulletin was held, in the words of its stderr line after the
  // command's name; empty when it did not (or ended with nothing left to write).
  std::string ended;
  // By bulletin of the request, once they were held: the banner it did not find ("": none).
  std::vector<std::string> missing_banners;
  // The names of the leave-out file that matched no user, as the stderr line quotes them.
  std::vector<std::string> unmatched;
};

// How a caller in the same process has the run done; bbsrank's own run takes every default.
struct RunOptions {
  bool shown = true;  // the console and stderr lines; without them the outcome alone says it all
  const ClockReading* clock = nullptr;  // the clock the bulletins show; none: read once by the run
  bool index = true;                    // with --html, the index of the pages
};

// The run of a command line already read (ReadCommandLine), from its extras on: the lines on
// the console and stderr as RunCommand shows them (unless `options` asks for none), the
// outcome as values. Memory that runs out is thrown as std::bad_alloc, every file held
// dropped as the stack unwinds.
RunOutcome RunRequest(const Command& command, Request request, const RunOptions& options = {});

// A program's run: its one bulletin, its place count from its first argument.
int RunProgram(const BulletinDefinition& bulletin, int argc, char* argv[]);

}  // namespace bbsrank
