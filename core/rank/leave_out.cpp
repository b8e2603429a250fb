#include "rank/leave_out.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>

#include "base/cp437.h"
#include "platform/platform.h"

namespace bbsrank {
namespace {

using leave_out_detail::kFold;

FoldedName Fold(const unsigned char* text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  FoldedName folded;
  folded.length = static_cast<std::uint8_t>(length);
  for (std::size_t i = 0; i < length; ++i) folded.bytes[i] = kFold[text[i]];
  return folded;
}

std::string_view TrimEnd(std::string_view line) {
  const std::size_t end = line.find_last_not_of(" \t\r");
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

// The line for a file larger than a leave-out file may be; `size` its bytes, as far as known.
Refusal TooLarge(const std::string& shown, const std::string& size) {
  return {shown + ": " + size + " bytes; a leave-out file holds at most " +
          std::to_string(kMaxLeaveOutFileSize)};
}

}  // namespace

std::string LeaveOutName(std::string_view line) {
  std::string converted;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte < 0x80) {
      converted += line[i];
      continue;
    }
    std::size_t size = 0;
    const std::optional<char32_t> character = DecodeUtf8(line, i, size);
    const std::optional<unsigned char> cp437 =
        character ? Cp437UpperByte(*character) : std::nullopt;
    if (!cp437) return std::string(line);
    converted += static_cast<char>(*cp437);
    i += size - 1;
  }
  return converted;
}

void LeaveOut::Add(std::string_view name, std::size_t line) {
  // The quick test reads 32 bytes from the name, as it does from a record.
  std::array<unsigned char, leave_out_detail::kQuickWords * 8> padded{};
  std::memcpy(padded.data(), name.data(), name.size());
  const std::size_t length = leave_out_detail::TrimmedLength(padded.data(), name.size());
  const std::uint32_t tail = leave_out_detail::TailSlot(padded.data(), length);
  tails_[tail / 64] |= std::uint64_t{1} << (tail % 64);
  const std::uint32_t whole = leave_out_detail::WholeSlot(padded.data(), length);
  whole_[whole / 64] |= std::uint64_t{1} << (whole % 64);
  names_.push_back(Fold(padded.data(), name.size()));
  spelled_.emplace_back(name);
  first_line_.push_back(line);
}

void LeaveOut::Sort() {
  std::vector<std::size_t> order(names_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so that of two names alike the first line's stands first and is kept.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return names_[a] < names_[b]; });
  std::vector<FoldedName> names;
  std::vector<std::string> spelled;
  std::vector<std::size_t> first_line;
  for (std::size_t i : order) {
    if (!names.empty() && names.back() == names_[i]) continue;
    names.push_back(names_[i]);
    spelled.push_back(std::move(spelled_[i]));
    first_line.push_back(first_line_[i]);
  }
  names_ = std::move(names);
  spelled_ = std::move(spelled);
  first_line_ = std::move(first_line);
  matched_.assign(names_.size(), 0);
}

bool LeaveOut::LeavesPastTail(const unsigned char* name, std::size_t length) {
  const std::uint32_t whole = leave_out_detail::WholeSlot(name, length);
  if ((whole_[whole / 64] >> (whole % 64) & 1) == 0) return false;
  return LeavesName(name, length);
}

bool LeaveOut::LeavesSpaced(const unsigned char* name, std::size_t length) {
  length = leave_out_detail::TrimmedLength(name, length);
  return PassesTail(name, length) && LeavesPastTail(name, length);
}

bool LeaveOut::LeavesName(const unsigned char* name, std::size_t length) {
  const FoldedName folded = Fold(name, length);
  const auto at = std::lower_bound(names_.begin(), names_.end(), folded);
  if (at == names_.end() || *at != folded) return false;
  matched_[static_cast<std::size_t>(at - names_.begin())] = 1;
  return true;
}

std::vector<std::string> LeaveOut::Unmatched() const {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (matched_[i] == 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return first_line_[a] < first_line_[b]; });
  std::vector<std::string> unmatched;
  for (std::size_t i : order) unmatched.push_back(spelled_[i]);
  return unmatched;
}

Refusal ReadLeaveOut(std::string_view path, LeaveOut& leave_out) {
  const std::string shown = "leave-out file " + std::string(path);
  InputFile file;
  if (SysError error = file.Open(std::string(path))) {
    // Windows refuses to open a directory as a file: said as POSIX says it once opened.
    std::error_code unknown;
    if (std::filesystem::is_directory(FileSystemPath(path), unknown)) {
      return {shown + ": not a regular file"};
    }
    return {shown + ": " + SysErrorText(error)};
  }
  if (!file.IsRegularFile()) return {shown + ": not a regular file"};
  // Refused by its size before a byte is read: a sparse file costs its writer nothing.
  std::uint64_t size = 0;
  if (SysError error = file.Size(size)) return {shown + ": " + SysErrorText(error)};
  if (size > kMaxLeaveOutFileSize) return TooLarge(shown, std::to_string(size));

  std::size_t number = 0;
  // One line, its end dropped; refused when its name is too long.
  const auto take = [&](std::string_view line) -> Refusal {
    // A byte order mark, as some editors write at the start of a UTF-8 file.
    if (number == 0 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    ++number;
    line = TrimEnd(line);
    if (line.empty() || line.front() == '#') return {};
    const std::string name = LeaveOutName(line);
    if (name.size() > kLeftOutNameLength) {
      return {shown + ", line " + std::to_string(number) + ": a name of " +
              std::to_string(name.size()) + " bytes; a user's name holds at most " +
              std::to_string(kLeftOutNameLength)};
    }
    leave_out.Add(name, number);
    return {};
  };
  // Line by line, a chunk at a time, so that a name over the limit ends the reading there;
  // never more bytes than the limit, whatever the size said (a file that grows meanwhile).
  std::array<unsigned char, 16 * 1024> chunk;
  std::string line;
  std::uint64_t read = 0;
  for (std::size_t got = chunk.size(); got == chunk.size();) {
    if (SysError error = file.ReadFull(chunk, got)) return {shown + ": " + SysErrorText(error)};
    read += got;
    if (read > kMaxLeaveOutFileSize) {
      return TooLarge(shown, "more than " + std::to_string(kMaxLeaveOutFileSize));
    }
    std::string_view bytes(reinterpret_cast<const char*>(chunk.data()), got);
    for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
      line.append(bytes.substr(0, end));
      bytes.remove_prefix(end + 1);
      if (Refusal refused = take(line)) return refused;
      line.clear();
    }
    line.append(bytes);
  }
  if (!line.empty()) {
    if (Refusal refused = take(line)) return refused;
  }
  leave_out.Sort();
  return {};
}

}  // namespace bbsrank
