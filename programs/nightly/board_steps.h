// The job's own steps on the board's files, each through the writer and the rule for paths:
// the stamps, the period directories and their banners, the pages' directories. Each gives
// its failure as a value, in words for the night's line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "board/clock.h"
#include "night_plan.h"

namespace bbsrank::nightly {

// The board's file of names to leave out: leave-out.txt in any letter case ("" when none).
// A board directory that cannot be listed for its spelling, or a name that cannot be looked
// at, is no answer: "", with `unknown` saying why.
std::string FindLeaveOut(std::string& unknown);

// The stamp at `path`: missing (no such file, or no such directory on the way), read, or
// unreadable with the system's reason (a FIFO, a directory, a link not trusted ...).
Stamp ReadStamp(const std::string& path);

// When the stamp at `path` was written, as the local clock read then: the time its snapshot
// was taken, which the stamp follows at once. Nothing when it cannot be read.
std::optional<ClockReading> StampWritten(const std::string& path);

// Writes `period` and a line end into the stamp PERIOD of `directory`: a new file renamed
// over the old name. What went wrong, in the system's words, or "".
std::string WriteStamp(std::string_view directory, std::string_view period);

// Removes the stamp PERIOD of `directory`, so that a snapshot taken after it is never taken
// for the old period's. What went wrong, or "".
std::string RemoveStamp(std::string_view directory);

// True when the snapshot directory holds a USERS.DAT (any letter case) that is a regular file.
// A directory that cannot be listed for its spelling, or a name that cannot be looked at, is
// no answer: false, with `unknown` saying why ("DIR cannot be listed: REASON", "FILE: REASON").
bool SnapshotHasUsers(std::string_view directory, std::string& unknown);

// True when `path` is a symbolic link: the board's own directories are refused so. A look
// that fails is no answer: false, with `unknown` saying why.
bool IsLink(const std::string& path, std::string& unknown);

// Makes the directory `path` when it is not there, each part as mkdir -p would (a link on the
// way followed only when trusted). The failure's words, or "".
std::string MakeDirectories(const std::string& path);

// A banner that could not be copied, and why.
struct BannerNotCopied {
  std::string banner;
  std::string why;
};

// The board's banners (*.ban in any letter case, regular files) that `directory` has none of
// under the same name, copied into it. One failure per banner not copied.
std::vector<BannerNotCopied> CopyMissingBanners(std::string_view directory);

// `directory` joined with `name` by the system's separator ("\\" on Windows), as a line
// shows a path.
std::string Joined(std::string_view directory, std::string_view name);

// A path within the board ("snapshots/week") with the system's separators, as it follows a
// whole one in a line.
std::string SystemSeparators(std::string_view path);

}  // namespace bbsrank::nightly
