#include "rank_table.h"

#include <algorithm>
#include <cstring>

namespace bbsrank {

RankTable::RankTable(const RankSpec& spec) : spec_(spec) {
  spec_.places = std::clamp(spec_.places, 1, kMaxPlaces);
  for (int i = 0; i < kMaxPlaces; ++i) order_[i] = static_cast<std::uint8_t>(i);
}

void RankTable::Offer(const UserRecord& record) {
  if (spec_.honour_skip && IsSkipped(record)) return;
  const std::int32_t key = CounterOf(record, spec_.key);
  const int last = spec_.places - 1;
  // Most records do not beat the last place: one comparison for them.
  if (key <= entries_[order_[last]].value) return;

  // Values never rise down the table, so the first place below the key is found by halving.
  int low = 0;
  int high = last;
  while (low < high) {
    const int middle = (low + high) / 2;
    if (entries_[order_[middle]].value < key) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }

  // The entry pushed off the last place is reused for the newcomer.
  const std::uint8_t slot = order_[last];
  std::memmove(&order_[low + 1], &order_[low], static_cast<std::size_t>(last - low));
  order_[low] = slot;

  Entry& entry = entries_[slot];
  entry.value = key;
  entry.name = NameOf(record);
  entry.second_text = spec_.keep_second_text ? SecondTextOf(record) : UserText{};
  entry.carried = spec_.carried ? CounterOf(record, *spec_.carried) : 0;
}

RankedPlace RankTable::Place(int place) const {
  const Entry& entry = entries_[order_[std::clamp(place, 1, spec_.places) - 1]];
  return RankedPlace{entry.value, entry.carried, entry.name.view(), entry.second_text.view()};
}

}  // namespace bbsrank
