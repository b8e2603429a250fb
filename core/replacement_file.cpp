// Committing several files: the platform's verbs in the order that makes each file's
// replacement durable while the files' syncs overlap.
#include "replacement_file.h"

namespace bbsrank {

std::vector<CommitOutcome> CommitAll(std::span<ReplacementFile* const> files) {
  std::vector<CommitOutcome> outcomes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) outcomes[i].error = files[i]->Sync();
  std::vector<ReplacementFile*> renamed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!outcomes[i].error) outcomes[i].error = files[i]->Rename(outcomes[i].step);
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
