// Committing several files: the platform's verbs in the order that makes each file's
// replacement durable while the files' syncs overlap.
#include "platform/replacement_file.h"

#include "platform/platform.h"

namespace bbsrank {

std::vector<CommitOutcome> CommitAll(std::span<ReplacementFile* const> files, CommitRule rule) {
  const bool all_or_none = rule == CommitRule::AllOrNone;
  std::vector<CommitOutcome> outcomes(files.size());
  bool failed = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    outcomes[i].error = files[i]->Sync();
    failed = failed || outcomes[i].error;
  }
  // A run ended while it waits for one target of the set leaves every target as it was.
  for (std::size_t i = 0; all_or_none && !failed && i < files.size(); ++i) {
    outcomes[i] = {files[i]->AwaitTarget(), FileStep::Rename};
    failed = failed || outcomes[i].error;
  }
  std::vector<ReplacementFile*> renamed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (all_or_none && failed && !outcomes[i].error) outcomes[i].error = kNotCommitted;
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
  ReplacementFile::SyncDirectories(renamed);
  return outcomes;
}

}  // namespace bbsrank
