#include "rank_table.h"

#include <algorithm>
#include <cstring>

namespace bbsrank {

RankTable::RankTable(const RankSpec& spec) : spec_(spec) {
  spec_.places = std::clamp(spec_.places, 1, kMaxPlaces);
  for (int i = 0; i < kMaxPlaces; ++i) order_[i] = static_cast<std::uint8_t>(i);
}

void RankTable::Insert(const UserRecord& record, std::int32_t key) {
  const int last = spec_.places - 1;
  // Values never rise down the table, so the first place below the key is found by halving.
  // A key that beats place 1 (a file in rising order) needs no halving.
  int low = 0;
  if (key <= values_[0]) {
    int high = last;
    while (low < high) {
      const int middle = (low + high) / 2;
      if (values_[middle] < key) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
  }

  // The entry pushed off the last place is reused for the newcomer.
  const std::size_t moved = static_cast<std::size_t>(last - low);
  const std::uint8_t slot = order_[last];
  std::memmove(&order_[low + 1], &order_[low], moved);
  std::memmove(&values_[low + 1], &values_[low], moved * sizeof values_[0]);
  order_[low] = slot;
  values_[low] = key;

  Entry& entry = entries_[slot];
  ReadName(record, entry.name);
  // A table without second texts keeps them all empty.
  if (spec_.keep_second_text) ReadSecondText(record, entry.second_text);
  entry.carried = spec_.carried ? CounterOf(record, *spec_.carried) : 0;
}

void RankTable::Finish() {
  for (int at = 0; at < spec_.places; ++at) {
    Entry& entry = entries_[order_[at]];
    MakeSafe(entry.name);
    MakeSafe(entry.second_text);
  }
}

RankedPlace RankTable::Place(int place) const {
  const int at = std::clamp(place, 1, spec_.places) - 1;
  const Entry& entry = entries_[order_[at]];
  return RankedPlace{values_[at], entry.carried, entry.name.view(), entry.second_text.view()};
}

}  // namespace bbsrank
