// What the signal handlers touch, in one place: the list of every new file that the run holds
// under a temporary name, which the handler of the ending signals empties before a signal ends
// the run (the one piece of state outside a ReplacementFile, because a signal handler can reach
// nothing else), and the stop asked for (CatchStopRequests, StopRequested in platform.h).
#pragma once

#include <signal.h>

namespace bbsrank::posix {

// A short temporary name: ".bbs" and six letters or digits.
using TemporaryName = char[16];

// A place on the list for one file; -1 when every place is taken. The first claim makes
// every signal whose default action ends the run remove the names held first.
int ClaimHeldSlot();
// The file has the name `name` in the directory open as `directory` from now on; the name
// is recorded before the file is made under it, so that no signal can come between.
void NameHeldSlot(int slot, int directory, const TemporaryName& name);
// The name no longer counts (it was renamed, or it was never made).
void UnnameHeldSlot(int slot);
// Removes the name if it counts.
void UnlinkHeldSlot(int slot);
// The name the slot holds.
const char* HeldSlotName(int slot);
// Gives the place back; its name must no longer count.
void ReleaseHeldSlot(int slot);

// Blocks every signal that would end the run from outside (the ending signals but those a
// fault raises), keeping the mask it replaces in `before`; false when the mask was not set.
bool BlockEndingSignals(sigset_t& before);

// Makes a new temporary name.
void MakeTemporaryName(TemporaryName& name);

}  // namespace bbsrank::posix
