// What every run does first.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace bbsrank {

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string DefaultBoardDirectory() {
  return "/srv/bbs";
}

std::string DefaultLogFile() {
  return "";
}

unsigned long ProcessId() {
  return static_cast<unsigned long>(getpid());
}

namespace {

// The stop asked for: beside the list of held files, the one other state a signal handler
// may reach.
volatile sig_atomic_t& AskedToStop() {
  static volatile sig_atomic_t asked = 0;
  return asked;
}

extern "C" void KeepStopRequest(int signal_number) {
  if (AskedToStop() == 0) AskedToStop() = signal_number;
}

}  // namespace

// Without SA_RESTART, so that a wait (a sleep, a lock) returns at once to see it.
void CatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = KeepStopRequest;
  sigfillset(&action.sa_mask);
  for (const int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction earlier {};
    // One the caller ignored stays ignored (nohup).
    if (sigaction(signal_number, nullptr, &earlier) == 0 && earlier.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal_number, &action, nullptr);
  }
}

int StopRequested() {
  return AskedToStop();
}

std::string StopName(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal_number);
  }
}

void Pause(int milliseconds) {
  if (StopRequested() != 0) return;
  struct timespec wait {};
  wait.tv_sec = milliseconds / 1000;
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  nanosleep(&wait, nullptr);  // a signal ends it early
}

}  // namespace bbsrank
