#include "bulletin/bulletin.h"

#include <algorithm>

#include "board/board_files.h"

namespace bbsrank {
namespace {

constexpr std::size_t kFlushSize = std::size_t{64} * 1024;

}  // namespace

Failure Bulletin::Hold(std::string_view name) {
  return Hold("", name);
}

Failure Bulletin::Hold(std::string_view directory, std::string_view name) {
  const FoundPath found = LookUpInDirectory(directory, name);
  shown_name_ = found.path;
  // A bulletin whose directory cannot be listed might be there under another spelling: a
  // new file beside it would leave that one as the board shows it.
  if (found.error) {
    failure_ = ListingFailure(FileRole::Bulletin, FileStep::Create, found);
    return failure_;
  }
  if (SysError error = file_.Begin(shown_name_)) {
    // Where the new file cannot be made, its directory is named, not the bulletin.
    const std::string& where = file_.FailedDirectory();
    failure_ =
        IoFailure(FileRole::Bulletin, FileStep::Create, where.empty() ? shown_name_ : where, error);
    if (const std::string& note = file_.OwnerNote(); !note.empty()) {
      failure_.detail += " (" + note + ")";
    }
  }
  return failure_;
}

void Bulletin::Write(std::string_view bytes) {
  if (failure_) return;
  buffer_ += bytes;
  if (screen_ != nullptr) screen_->Read(bytes);
  if (buffer_.size() >= kFlushSize) Flush();
}

void Bulletin::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Bulletin::SetPermissions(unsigned mode) {
  if (failure_) return;
  if (SysError error = file_.SetPermissions(mode)) {
    Fail(IoFailure(FileRole::Bulletin, FileStep::Create, shown_name_, error));
  }
}

void Bulletin::Fail(Failure failure) {
  if (!failure_) failure_ = std::move(failure);
  file_.Abort();
  buffer_.clear();
}

void Bulletin::Flush() {
  if (failure_) return;
  if (SysError error = file_.Write(buffer_.data(), buffer_.size())) {
    Fail(IoFailure(FileRole::Bulletin, FileStep::Write, shown_name_, error));
  }
  buffer_.clear();
}

Failure Bulletin::Commit() {
  Bulletin* const bulletins[] = {this};
  return CommitTogether(bulletins).front();
}

std::vector<Failure> CommitTogether(std::span<Bulletin* const> bulletins, CommitRule rule) {
  const std::vector<std::size_t> set_sizes = rule == CommitRule::AllOrNone
                                                 ? std::vector<std::size_t>{bulletins.size()}
                                                 : std::vector<std::size_t>(bulletins.size(), 1);
  return CommitSets(bulletins, set_sizes);
}

std::vector<Failure> CommitSets(std::span<Bulletin* const> bulletins,
                                std::span<const std::size_t> set_sizes) {
  for (Bulletin* bulletin : bulletins) bulletin->Flush();
  // A bulletin that failed before leaves every other of its set as it was.
  std::vector<ReplacementFile*> files;
  std::vector<std::size_t> file_set_sizes;
  std::size_t start = 0;
  for (const std::size_t size : set_sizes) {
    const std::span<Bulletin* const> set = bulletins.subspan(start, size);
    start += size;
    const bool failed =
        std::any_of(set.begin(), set.end(), [](const Bulletin* b) { return b->failure_; });
    file_set_sizes.push_back(0);
    for (Bulletin* bulletin : set) {
      if (failed && !bulletin->failure_) {
        bulletin->Fail(
            IoFailure(FileRole::Bulletin, FileStep::Rename, bulletin->shown_name_, kNotCommitted));
      }
      if (bulletin->failure_) continue;
      files.push_back(&bulletin->file_);
      ++file_set_sizes.back();
    }
  }
  const std::vector<CommitOutcome> outcomes = CommitSets(files, file_set_sizes);
  std::vector<Failure> failures;
  std::size_t next = 0;
  for (Bulletin* bulletin : bulletins) {
    if (!bulletin->failure_) {
      const CommitOutcome& outcome = outcomes[next++];
      if (outcome.error) {
        bulletin->Fail(
            IoFailure(FileRole::Bulletin, outcome.step, bulletin->shown_name_, outcome.error));
      }
    }
    failures.push_back(bulletin->failure_);
  }
  return failures;
}

void Bulletin::NoteMissingBanner(std::string_view name) {
  missing_banner_ = std::string(name);
  Note("No " + missing_banner_ + " found.. header left empty!");
}

}  // namespace bbsrank
