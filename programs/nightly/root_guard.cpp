#include "root_guard.h"

namespace bbsrank::nightly {
namespace {

// "user bbs (998)", or "user 998" for a number without a name.
std::string UserShown(const std::string& name, unsigned long id) {
  return name.empty() ? "user " + std::to_string(id)
                      : "user " + name + " (" + std::to_string(id) + ")";
}

std::string GroupShown(const DirectoryOwner& directory) {
  const std::string id = std::to_string(directory.group);
  return directory.group_name.empty() ? "group " + id
                                      : "group " + directory.group_name + " (" + id + ")";
}

// Who besides root may write `directory`, or "". A sticky directory of root's lets no one
// else rename or remove what is in it.
std::string OtherWriter(const DirectoryOwner& directory, bool is_board) {
  if (directory.owner != 0) return UserShown(directory.owner_name, directory.owner) + " owns";
  if (!is_board && directory.sticky) return {};
  if (directory.others_write) return "every user may write";
  if (directory.group_writes) return GroupShown(directory) + " may write";
  return {};
}

// The command that runs the job as `user` (or by number, without a name).
std::string AsUser(const std::string& name, unsigned long user, unsigned long group,
                   std::string_view command) {
  if (!name.empty()) return "runuser -u " + ShellWord(name) + " -- " + std::string(command);
  return "setpriv --reuid=" + std::to_string(user) + " --regid=" + std::to_string(group) +
         " --clear-groups -- " + std::string(command);
}

}  // namespace

std::string ShellWord(std::string_view word) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./@%+=:,-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) {
    return std::string(word);
  }
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string RootRefusal(const BoardOwners& owners, std::string_view board,
                        std::string_view command) {
  if (owners.directories.empty()) return {};
  const DirectoryOwner& home = owners.directories.front();
  std::string why;
  for (std::size_t i = 0; i < owners.directories.size() && why.empty(); ++i) {
    const DirectoryOwner& directory = owners.directories[i];
    const std::string writer = OtherWriter(directory, i == 0);
    if (writer.empty()) continue;
    why = i == 0 ? "which " + writer : "whose directory " + directory.path + " " + writer;
    // A directory that its user owns is that user's board.
    if (directory.owner != 0) {
      return "run as root on " + std::string(board) + ", " + why +
             ": nothing done; run it as that user: " +
             AsUser(directory.owner_name, directory.owner, directory.group, command);
    }
  }
  if (why.empty()) return {};
  const std::string start =
      "run as root on " + std::string(board) + ", " + why + ": nothing done; ";
  // Root's directory that others may write: the board's user is whoever owns its user file.
  if (owners.users_owner && *owners.users_owner != 0) {
    return start + "run it as the board's user: " +
           AsUser(owners.users_owner_name, *owners.users_owner, home.group, command);
  }
  return start + "make it root's alone (chmod go-w " + ShellWord(home.path) +
         ") or run it as the board's user: runuser -u USER -- " + std::string(command);
}

std::string OwnerHint(const DirectoryOwner& board, unsigned long run_user,
                      std::string_view command) {
  if (board.owner == run_user) return {};
  return "the board directory is " + UserShown(board.owner_name, board.owner) +
         "'s: run it as that user: " + AsUser(board.owner_name, board.owner, board.group, command);
}

}  // namespace bbsrank::nightly
