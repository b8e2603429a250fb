// The pieces of a board's text that the dump writes and the make reads: the sections' heads,
// the keywords of its lines, and the columns of its user and total lines. Only
// boardtext_dump.cpp and boardtext_make.cpp include it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boardfile.h"

namespace boardtext {

inline constexpr std::string_view kUsersSection = "[USERS.DAT]";
inline constexpr std::string_view kSystemSection = "[BBS.DAT]";
inline constexpr std::string_view kEnd = "[END]";
inline constexpr std::string_view kPartial = "partial record:";
inline constexpr std::string_view kNameLength = "name length";
inline constexpr std::string_view kSecondTextLength = "second text length";

// The user line's counters, in their order after the two texts, named as the bulletins'
// columns name them.
struct CounterColumn {
  std::string_view label;
  std::int32_t boardfile::User::*field;
};

inline constexpr std::array<CounterColumn, 7> kCounterColumns = {{
    {"calls", &boardfile::User::calls},
    {"messages", &boardfile::User::messages_posted},
    {"replies", &boardfile::User::second_count},
    {"up files", &boardfile::User::upload_files},
    {"down files", &boardfile::User::download_files},
    {"up bytes", &boardfile::User::upload_bytes},
    {"down bytes", &boardfile::User::download_bytes},
}};

// Name, second text, the counters, the skip flag.
inline constexpr std::size_t kUserFields = 2 + kCounterColumns.size() + 1;
inline constexpr std::size_t kSkipField = kUserFields - 1;

struct Total {
  std::string_view name;
  std::int32_t boardfile::System::*field;
};

inline constexpr std::array<Total, 4> kTotals = {{
    {"TotalDownloadFiles", &boardfile::System::total_download_files},
    {"TotalUploadFiles", &boardfile::System::total_upload_files},
    {"TotalDownloadBytes", &boardfile::System::total_download_bytes},
    {"TotalUploadBytes", &boardfile::System::total_upload_bytes},
}};

// The dump hands its text on in pieces of about this size; the make writes a gap of zeros
// in pieces of this size.
inline constexpr std::size_t kTextPiece = std::size_t{64} * 1024;

}  // namespace boardtext
