#include "boardfile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <stdexcept>

namespace boardfile {
namespace {

void PutCounter(std::string& record, std::size_t offset, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void PutText(std::string& record, std::size_t offset, std::size_t room, std::string_view text,
             std::optional<std::uint8_t> length) {
  const std::size_t stored = std::min(text.size(), room);
  record[offset] = static_cast<char>(length.value_or(static_cast<std::uint8_t>(stored)));
  std::copy_n(text.begin(), stored, record.begin() + static_cast<std::ptrdiff_t>(offset) + 1);
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::int32_t ParseNumber(std::string_view text, std::string_view line) {
  text = Trim(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < INT32_MIN ||
      value > UINT32_MAX) {
    throw std::runtime_error("not a 32-bit number: '" + std::string(text) +
                             "' in: " + std::string(line));
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) return fields;
    start = bar + 1;
  }
}

template <typename Handle>
void ForEachLine(std::string_view source, Handle handle) {
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    const std::string_view line = Trim(source.substr(start, end - start));
    if (!line.empty() && line.front() != '#') handle(line);
    start = end + 1;
  }
}

}  // namespace

std::string EncodeUser(const User& user, char filler) {
  std::string record(kUserRecordSize, filler);
  PutText(record, 0, 30, user.name, user.name_length);
  PutText(record, 31, 127, user.second_text, user.second_text_length);
  PutCounter(record, 159, user.upload_files);
  PutCounter(record, 163, user.download_files);
  PutCounter(record, 167, user.upload_bytes);
  PutCounter(record, 171, user.download_bytes);
  PutCounter(record, 183, user.calls);
  PutCounter(record, 187, user.messages_posted);
  PutCounter(record, 191, user.second_count);
  record[276] = static_cast<char>(user.skip_flag);
  return record;
}

std::string EncodeUsers(const std::vector<User>& users) {
  std::string file;
  file.reserve(users.size() * kUserRecordSize);
  for (const User& user : users) file += EncodeUser(user);
  return file;
}

std::string EncodeSystem(const System& system, char filler) {
  std::string record(kSystemRecordSize, filler);
  PutCounter(record, 159, system.total_download_files);
  PutCounter(record, 163, system.total_upload_files);
  PutCounter(record, 167, system.total_download_bytes);
  PutCounter(record, 171, system.total_upload_bytes);
  return record;
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string Unescape(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      unsigned value = 0;
      const auto [end, error] =
          std::from_chars(text.data() + i + 2, text.data() + i + 4, value, 16);
      if (error == std::errc() && end == text.data() + i + 4) {
        bytes += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

// name | second text | calls | messages | second count | upload files | download files |
// upload bytes | download bytes | skip flag
std::vector<User> ParseUsers(std::string_view source) {
  std::vector<User> users;
  ForEachLine(source, [&](std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.size() != 10) {
      throw std::runtime_error("expected 10 fields separated by '|' in: " + std::string(line));
    }
    User user;
    user.name = Unescape(Trim(fields[0]));
    user.second_text = Unescape(Trim(fields[1]));
    user.calls = ParseNumber(fields[2], line);
    user.messages_posted = ParseNumber(fields[3], line);
    user.second_count = ParseNumber(fields[4], line);
    user.upload_files = ParseNumber(fields[5], line);
    user.download_files = ParseNumber(fields[6], line);
    user.upload_bytes = ParseNumber(fields[7], line);
    user.download_bytes = ParseNumber(fields[8], line);
    user.skip_flag = static_cast<std::uint8_t>(ParseNumber(fields[9], line));
    users.push_back(std::move(user));
  });
  return users;
}

// Lines of "Field = value" for the four totals.
System ParseSystem(std::string_view source) {
  System system;
  ForEachLine(source, [&](std::string_view line) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      throw std::runtime_error("expected 'Field = value' in: " + std::string(line));
    }
    const std::string_view field = Trim(line.substr(0, equals));
    const std::int32_t value = ParseNumber(line.substr(equals + 1), line);
    if (field == "TotalDownloadFiles") {
      system.total_download_files = value;
    } else if (field == "TotalUploadFiles") {
      system.total_upload_files = value;
    } else if (field == "TotalDownloadBytes") {
      system.total_download_bytes = value;
    } else if (field == "TotalUploadBytes") {
      system.total_upload_bytes = value;
    } else {
      throw std::runtime_error("unknown field in: " + std::string(line));
    }
  });
  return system;
}

}  // namespace boardfile
