// The job's log: a file it appends to, or syslog through the C library.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/links.h"

namespace bbsrank {

SysError AppendToFile(const std::string& path, std::string_view line) {
  // The directory by the rule for paths; the file's own name never through a link.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return SysError{EISDIR};
  posix::PathEnd end;
  SysError error;
  const posix::Descriptor held(posix::OpenTrusted(directory, O_PATH | O_DIRECTORY, end, error));
  if (held.fd < 0) return error;
  const posix::Descriptor file(
      openat(held.fd, name.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (file.fd < 0) {
    return errno == ELOOP || errno == ENXIO || errno == EISDIR ? kNotRegularFile : SysError{errno};
  }
  struct stat info;
  if (fstat(file.fd, &info) != 0) return SysError{errno};
  if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  if (posix::HardLinkedByAnother(info)) return kHardLinked;
  // One write, so that lines of runs at once do not mingle; a short one is finished.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t put = write(file.fd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return SysError{errno};
    if (put == 0) return SysError{EIO};
    done += static_cast<std::size_t>(put);
  }
  return {};
}

bool IsNullDevice(std::string_view path) {
  return path == "/dev/null";
}

bool SystemLogReachable() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, _PATH_LOG, sizeof address.sun_path - 1);
  for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
    const posix::Descriptor socket_fd(socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (socket_fd.fd < 0) continue;
    if (connect(socket_fd.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return true;
    }
    if (errno != EPROTOTYPE) return false;
  }
  return false;
}

void SystemLog(LogLevel level, std::string_view text) {
  static bool opened = false;
  if (!opened) openlog("bbsrank", 0, LOG_USER);
  opened = true;
  const int priority = level == LogLevel::Error     ? LOG_ERR
                       : level == LogLevel::Warning ? LOG_WARNING
                                                    : LOG_INFO;
  const std::string line(text);
  syslog(priority, "%s", line.c_str());
}

}  // namespace bbsrank
