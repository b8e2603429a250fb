// Preloaded into a 32-bit program built with 64-bit time, makes up its clock as FAKETIME says,
// as faketime's library does for the 32-bit calls: libfaketime 0.9.10 has none of the 64-bit
// ones (__time64, __clock_gettime64, __gettimeofday64), which this library defines: built with
// the build's _TIME_BITS=64, the standard names below are those.
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

static_assert(sizeof(std::time_t) == 8, "built for the 64-bit time calls");

// The kernel's own 64-bit time, which glibc's timespec of a 32-bit system only resembles.
struct KernelTimespec {
  std::int64_t seconds;
  std::int64_t nanoseconds;
};

KernelTimespec RealClock(clockid_t clock) {
  KernelTimespec now{};
  if (syscall(SYS_clock_gettime64, clock, &now) != 0) now = {};
  return now;
}

bool IsWallClock(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

// The made-up time for the wall clock's reading `real`, as faketime's command line sets
// FAKETIME: "+N" or "-N" seconds from the real clock (a clock that runs), or
// "YYYY-MM-DD HH:MM:SS" in local time (a clock stopped there). Without FAKETIME, the real one.
KernelTimespec MadeUp(KernelTimespec real) {
  const char* wanted = std::getenv("FAKETIME");
  if (wanted == nullptr || *wanted == '\0') return real;
  if (*wanted == '+' || *wanted == '-') {
    real.seconds += std::strtoll(wanted, nullptr, 10);
    return real;
  }
  std::tm local{};
  if (strptime(wanted, "%Y-%m-%d %H:%M:%S", &local) == nullptr) return real;
  local.tm_isdst = -1;
  return {static_cast<std::int64_t>(std::mktime(&local)), 0};
}

}  // namespace

extern "C" {

std::time_t time(std::time_t* result) {
  const std::time_t now = MadeUp(RealClock(CLOCK_REALTIME)).seconds;
  if (result != nullptr) *result = now;
  return now;
}

int clock_gettime(clockid_t clock, struct timespec* result) {
  KernelTimespec now{};
  if (syscall(SYS_clock_gettime64, clock, &now) != 0) return -1;
  if (IsWallClock(clock)) now = MadeUp(now);
  result->tv_sec = static_cast<std::time_t>(now.seconds);
  result->tv_nsec = static_cast<long>(now.nanoseconds);
  return 0;
}

int gettimeofday(struct timeval* result, void*) {
  const KernelTimespec now = MadeUp(RealClock(CLOCK_REALTIME));
  result->tv_sec = static_cast<std::time_t>(now.seconds);
  result->tv_usec = static_cast<suseconds_t>(now.nanoseconds / 1000);
  return 0;
}

}  // extern "C"
