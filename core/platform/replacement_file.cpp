// Committing several files: the platform's verbs in the order that makes each file's
// replacement durable while the files' syncs overlap.
#include "platform/replacement_file.h"

#include <optional>

#include "platform/platform.h"

namespace bbsrank {

std::vector<CommitOutcome> CommitAll(std::span<ReplacementFile* const> files, CommitRule rule) {
  const std::vector<std::size_t> set_sizes = rule == CommitRule::AllOrNone
                                                 ? std::vector<std::size_t>{files.size()}
                                                 : std::vector<std::size_t>(files.size(), 1);
  return CommitSets(files, set_sizes);
}

std::vector<CommitOutcome> CommitSets(std::span<ReplacementFile* const> files,
                                      std::span<const std::size_t> set_sizes) {
  std::vector<CommitOutcome> outcomes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) outcomes[i].error = files[i]->Sync();
  std::vector<ReplacementFile*> renamed;
  std::size_t start = 0;
  for (const std::size_t size : set_sizes) {
    const std::size_t end = start + size;
    bool failed = false;
    for (std::size_t i = start; i < end; ++i) failed = failed || outcomes[i].error;
    // A run ended while it waits for one target of the set leaves every target of it as it
    // was; a file alone waits in its rename. Only a wait that fails is noted: a file's failed
    // sync stays its outcome, so that it is never renamed whatever else was noted.
    for (std::size_t i = start; size > 1 && !failed && i < end; ++i) {
      if (const SysError error = files[i]->AwaitTarget()) {
        outcomes[i] = {error, FileStep::Rename};
        failed = true;
      }
    }
    // No signal ends the run between two renames of the set: it ends the run after the last.
    std::optional<DeferredEnding> whole;
    if (size > 1) whole.emplace();
    for (std::size_t i = start; i < end; ++i) {
      if (failed && !outcomes[i].error) outcomes[i].error = kNotCommitted;
      if (!outcomes[i].error) {
        outcomes[i] = files[i]->Rename();
        failed = failed || outcomes[i].error;
      }
      if (outcomes[i].error) {
        files[i]->Abort();  // its own target stays as it was
      } else {
        renamed.push_back(files[i]);
      }
    }
    start = end;
  }
  ReplacementFile::SyncDirectories(renamed);
  return outcomes;
}

}  // namespace bbsrank
