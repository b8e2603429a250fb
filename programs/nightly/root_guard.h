// Root is steered by whoever may write where it writes: a run as root goes ahead only on a
// board directory that no other user can write, nor any directory above it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace bbsrank::nightly {

// `word` as one word of a POSIX shell's command line: quoted when it holds anything but
// letters, digits and _ . / @ % + = : , -.
std::string ShellWord(std::string_view word);

// What a root run is judged by.
struct BoardOwners {
  // The board directory, then each directory above it up to the root.
  std::span<const DirectoryOwner> directories;
  // The owner of the board's USERS.DAT, when it is there.
  std::optional<unsigned long> users_owner;
  std::string users_owner_name;
};

// Why a run as root is refused on the board, or "" when it may go ahead. `board` is the board
// directory as the line names it, `command` the command that runs the job as the board's user
// (this program and the board, as shell words).
std::string RootRefusal(const BoardOwners& owners, std::string_view board,
                        std::string_view command);

// For a run that is not the board's owner's and cannot open the board's lock: who owns the
// board and the command to use, or "" when the run is the owner's.
std::string OwnerHint(const DirectoryOwner& board, unsigned long run_user,
                      std::string_view command);

}  // namespace bbsrank::nightly
