// The ranked places that a scan of the user file fills.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "user_record.h"

namespace bbsrank {

inline constexpr int kMaxPlaces = 100;

// What a table ranks by and what it keeps of each user.
struct RankSpec {
  Counter key = Counter::Calls;
  int places = 1;                  // 1 to 100: the places that can take a user
  bool honour_skip = true;         // a record with its skip flag set takes no place
  bool keep_second_text = false;   // hold the user's second text with the name
  std::optional<Counter> carried;  // one counter shown beside the key
};

// What a place holds; an empty place holds 0 and empty texts.
struct RankedPlace {
  std::int32_t value = 0;
  std::int32_t carried = 0;
  std::string_view name;
  std::string_view second_text;
};

// Places 1 to `places`, best first. Equal keys stand in file order, the earlier higher;
// a key of 0 or less never takes a place.
class RankTable {
 public:
  explicit RankTable(const RankSpec& spec);

  // The ranking step for one record.
  void Offer(const UserRecord& record);

  // Place `place`, 1 to places().
  RankedPlace Place(int place) const;
  int places() const { return spec_.places; }

 private:
  struct Entry {
    std::int32_t value = 0;
    std::int32_t carried = 0;
    UserText name;
    UserText second_text;
  };

  RankSpec spec_;
  std::array<Entry, kMaxPlaces> entries_{};
  // order_[i] is the entry at place i + 1: an insertion moves these indexes, not the texts.
  std::array<std::uint8_t, kMaxPlaces> order_{};
};

}  // namespace bbsrank
