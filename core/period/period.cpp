#include "period/period.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "period/pairing.h"

namespace bbsrank {

std::uint64_t HashName(const unsigned char* record) {
  // The field as read (the length at most the room), zero after the name, as four words.
  std::array<unsigned char, 32> field{};
  const std::size_t length = std::min(std::size_t{record[kNameField.offset]}, kNameField.room);
  field[0] = static_cast<unsigned char>(length);
  std::memcpy(field.data() + 1, record + kNameField.offset + 1, length);
  std::uint64_t hash = 0x243F6A8885A308D3;
  for (std::size_t at = 0; at < field.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + at, sizeof word);
    hash = (hash ^ word) * 0x9E3779B97F4A7C15;
    hash ^= hash >> 29;
  }
  return hash;
}

void GrowSystemRecord(SystemRecord& now, const SystemRecord& then) {
  for (SystemCounter counter :
       {SystemCounter::TotalDownloadFiles, SystemCounter::TotalUploadFiles,
        SystemCounter::TotalDownloadBytes, SystemCounter::TotalUploadBytes}) {
    const auto bits =
        static_cast<std::uint32_t>(Growth(CounterOf(now, counter), CounterOf(then, counter)));
    for (std::size_t i = 0; i < 4; ++i) {
      now.bytes[OffsetOf(counter) + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
  }
}

PeriodGrowth::PeriodGrowth(NameHash hash, PeriodLimits limits)
    : run_(std::make_unique<PeriodPairing>(hash, limits)) {}
PeriodGrowth::PeriodGrowth(PeriodGrowth&&) noexcept = default;
PeriodGrowth& PeriodGrowth::operator=(PeriodGrowth&&) noexcept = default;
PeriodGrowth::~PeriodGrowth() = default;

Failure PeriodGrowth::Open(std::string_view directory) {
  return run_->Open(directory);
}

Failure PeriodGrowth::RefuseTheBoardsOwn(const InputFile& board) const {
  return run_->RefuseTheBoardsOwn(board);
}

void PeriodGrowth::ReadBackFrom(InputFile& board, std::string shown, LateForm form) {
  run_->ReadBackFrom(board, std::move(shown), form);
}

Failure PeriodGrowth::Grow(std::span<unsigned char> records, std::uint64_t first) {
  return run_->Grow(records, first);
}

Failure PeriodGrowth::Finish() {
  while (!Done()) {
    if (Failure failure = FinishStep()) return failure;
  }
  return {};
}

Failure PeriodGrowth::FinishStep() {
  return run_->FinishStep();
}
bool PeriodGrowth::Done() const {
  return run_->Done();
}

std::span<const LateRecord> PeriodGrowth::Late() const {
  return run_->late();
}
std::span<const LateFigures> PeriodGrowth::Figures() const {
  return run_->figures();
}
void PeriodGrowth::ClearLate() {
  run_->late().clear();
  run_->figures().clear();
}

std::size_t PeriodGrowth::PeakHeldBytes() const {
  return run_->store().PeakHeldBytes();
}
std::size_t PeriodGrowth::ReadsBack() const {
  return run_->ReadsBack();
}
std::size_t PeriodGrowth::ChunksSpilled() const {
  return run_->store().ChunksSpilled();
}

}  // namespace bbsrank
