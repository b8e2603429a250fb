#include "period/name_queues.h"

namespace bbsrank {

void NameQueues::Reset(const unsigned char* names, std::size_t stride, std::size_t records,
                       std::size_t most) {
  names_ = names;
  stride_ = stride;
  // At most half full, so that a probe ends soon.
  std::size_t slots = 64;
  while (slots < 2 * most) slots *= 2;
  mask_ = slots - 1;
  tags_.resize(slots);
  next_.assign(slots, kNone);
  last_.assign(slots, kNone);
  after_.assign(records, kNone);
}

void NameQueues::Release() {
  for (std::vector<std::uint32_t>* part : {&tags_, &next_, &last_, &after_}) {
    std::vector<std::uint32_t>().swap(*part);
  }
}

}  // namespace bbsrank
