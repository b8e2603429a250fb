#include "bulletin.h"

#include "board_files.h"

namespace bbsrank {
namespace {

constexpr std::size_t kFlushSize = std::size_t{64} * 1024;

}  // namespace

Failure Bulletin::Hold(std::string_view name) {
  return Hold("", name);
}

Failure Bulletin::Hold(std::string_view directory, std::string_view name) {
  shown_name_ = FindInDir(directory, name);
  if (SysError error = file_.Begin(shown_name_)) {
    failure_ = IoFailure(FileRole::Bulletin, FileStep::Create, shown_name_, error);
  }
  return failure_;
}

void Bulletin::Write(std::string_view bytes) {
  if (failure_) return;
  buffer_ += bytes;
  if (buffer_.size() >= kFlushSize) Flush();
}

void Bulletin::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void Bulletin::Flush() {
  if (failure_) return;
  if (SysError error = file_.Write(buffer_.data(), buffer_.size())) {
    failure_ = IoFailure(FileRole::Bulletin, FileStep::Write, shown_name_, error);
    file_.Abort();
  }
  buffer_.clear();
}

Failure Bulletin::Commit() {
  Flush();
  if (failure_) return failure_;
  FileStep step = FileStep::Sync;
  if (SysError error = file_.Commit(step)) {
    failure_ = IoFailure(FileRole::Bulletin, step, shown_name_, error);
    file_.Abort();
  }
  return failure_;
}

}  // namespace bbsrank
