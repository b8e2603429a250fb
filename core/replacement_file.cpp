#include "replacement_file.h"

namespace bbsrank {

SysError ReplacementFile::Commit(FileStep& step) {
  ReplacementFile* const files[] = {this};
  const CommitOutcome outcome = CommitAll(files).front();
  step = outcome.step;
  return outcome.error;
}

std::vector<CommitOutcome> CommitAll(std::span<ReplacementFile* const> files) {
  std::vector<CommitOutcome> outcomes(files.size());
  ReplacementFile::StartSyncs(files);
  for (std::size_t i = 0; i < files.size(); ++i) outcomes[i].error = files[i]->Sync();
  std::vector<ReplacementFile*> renamed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (outcomes[i].error) continue;
    outcomes[i].error = files[i]->Rename(outcomes[i].step);
    if (!outcomes[i].error) renamed.push_back(files[i]);
  }
  ReplacementFile::SyncDirectories(renamed);
  return outcomes;
}

}  // namespace bbsrank
