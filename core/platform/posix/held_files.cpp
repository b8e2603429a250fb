#include "platform/posix/held_files.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "platform/replacement_file.h"

namespace bbsrank::posix {
namespace {

enum SlotState : int { kFree = 0, kClaimed = 1, kNamed = 2 };

struct HeldSlot {
  volatile sig_atomic_t state = kFree;
  int directory = -1;
  TemporaryName name = {};
};

using HeldList = std::array<HeldSlot, ReplacementFile::kMaxHeldFiles>;

HeldList& Held() {
  static HeldList held;
  return held;
}

// Async-signal-safe: the signal handler calls it.
void UnlinkNamed(HeldSlot& slot) {
  if (slot.state != kNamed) return;
  slot.state = kClaimed;
  unlinkat(slot.directory, slot.name, 0);
}

// The signals whose default action ends the process (the real-time ones besides).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Removes every temporary name, then lets the signal end the run as it would have: the
// default action is back (SA_RESETHAND), and the signal raised again is delivered the moment
// the handler returns and its mask is lifted.
extern "C" void EndOnSignal(int signal_number) {
  for (HeldSlot& slot : Held()) UnlinkNamed(slot);
  raise(signal_number);
}

// One call per signal: the handler goes in at once and the earlier action comes back where
// it was not the default. Every signal is blocked meanwhile, so none is handled by the wrong
// action; one the caller ignored that came meanwhile is dropped when its SIG_IGN comes back.
void Catch(int signal_number, const struct sigaction& action) {
  // Only a signal at its default action: one the caller ignored stays ignored, and a
  // handler of the run's own (a sanitizer's) stays in place. A blocked one stays blocked:
  // whoever blocked it decides when it ends the run.
  struct sigaction earlier {};
  if (sigaction(signal_number, &action, &earlier) != 0) return;
  if (earlier.sa_handler != SIG_DFL) sigaction(signal_number, &earlier, nullptr);
}

void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  // No signal, the same one sent again included, comes between the names and the end.
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  const bool masked = sigprocmask(SIG_BLOCK, &all, &before) == 0;
  for (int signal_number : kEndingSignals) Catch(signal_number, action);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    Catch(signal_number, action);
  }
  if (masked) sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Raised by the run's own fault: held back, it would come again at once or kill the run
// unhandled.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

}  // namespace

bool BlockEndingSignals(sigset_t& before) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : kEndingSignals) sigaddset(&ending, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&ending, signal_number);
  }
  for (int signal_number : kFaultSignals) sigdelset(&ending, signal_number);
  return sigprocmask(SIG_BLOCK, &ending, &before) == 0;
}

int ClaimHeldSlot() {
  CatchEndingSignals();
  HeldList& held = Held();
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (held[i].state == kFree) {
      held[i].state = kClaimed;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void NameHeldSlot(int slot, int directory, const TemporaryName& name) {
  HeldSlot& held = Held()[static_cast<std::size_t>(slot)];
  held.directory = directory;
  std::memcpy(held.name, name, sizeof held.name);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before it counts
  held.state = kNamed;
}

void UnnameHeldSlot(int slot) {
  Held()[static_cast<std::size_t>(slot)].state = kClaimed;
}

void UnlinkHeldSlot(int slot) {
  UnlinkNamed(Held()[static_cast<std::size_t>(slot)]);
}

const char* HeldSlotName(int slot) {
  return Held()[static_cast<std::size_t>(slot)].name;
}

void ReleaseHeldSlot(int slot) {
  Held()[static_cast<std::size_t>(slot)].state = kFree;
}

// A short name, so that it fits wherever the target's own name does.
void MakeTemporaryName(TemporaryName& name) {
  static unsigned counter = 0;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(getpid()) << 32) ^ (++counter * 7919u);
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::memcpy(name, ".bbs", 4);
  for (int i = 4; i < 10; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    name[i] = kLetters[(seed >> 33) % kLetters.size()];
  }
  name[10] = '\0';
}

}  // namespace bbsrank::posix

// The stop asked for, which the nightly job sees between its steps.
namespace bbsrank {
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

}  // namespace bbsrank
