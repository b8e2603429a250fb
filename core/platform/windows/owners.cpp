// Windows has no root that the board's user could steer: the board's folder is the task
// account's, and the job runs as that account.
#include <vector>

#include "platform/platform.h"

namespace bbsrank {

bool RunIsPrivileged() {
  return false;
}

unsigned long RunUser() {
  return 0;
}

std::string UserName(unsigned long) {
  return {};
}

std::vector<DirectoryOwner> CurrentDirectoryAndParents() {
  return {};
}

std::optional<unsigned long> FileOwner(const std::string&) {
  return std::nullopt;
}

}  // namespace bbsrank
