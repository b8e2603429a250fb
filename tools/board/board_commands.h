// bbsboard's commands on a board's files, for bbsboard's command line and for the nightly job,
// which takes its snapshots in its own process.
#pragma once

#include <optional>
#include <string>

#include "command_failure.h"

namespace boardtool {

// The status of a command line bbsboard cannot run, and of a snapshot into the board's own
// directory.
inline constexpr int kUsageStatus = 2;

// The text of DIR's USERS.DAT and BBS.DAT on standard output.
int Dump(const std::string& dir);
// DIR's USERS.DAT and BBS.DAT from the text in TEXT ("-": standard input).
int Make(const std::string& text_path, const std::string& dir);
// A copy of BOARD_DIR's USERS.DAT and BBS.DAT in SNAPSHOT_DIR, both replaced or neither.
int Snapshot(const std::string& snapshot_dir, const std::string& board_dir);
// The same, its failure given back as a value: nothing when the snapshot was taken.
std::optional<CommandFailure> TakeSnapshot(const std::string& snapshot_dir,
                                           const std::string& board_dir);

}  // namespace boardtool
