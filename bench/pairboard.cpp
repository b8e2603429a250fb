// pairboard: makes a board's USERS.DAT from another, for timing bbsrank --since against a
// snapshot whose records pair badly or not at all.
//   pairboard KIND IN OUT
// KIND: cut (the first tenth of the records), drop (all but the first nine tenths), shuffle
// (every record, in an order drawn from a fixed seed), onename (every record, each renamed
// to the same name). IN and OUT are USERS.DAT files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kRecord = 364;
constexpr std::string_view kOneName = "The Same Name For All";

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::cerr << "usage: pairboard cut|drop|shuffle|onename IN OUT\n";
    return 2;
  }
  const std::string_view kind = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  const std::size_t records = file.size() / kRecord;
  if (in.bad() || records == 0) {
    std::cerr << "pairboard: cannot read " << argv[2] << '\n';
    return 1;
  }
  std::vector<std::size_t> order(records);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (kind == "cut") {
    order.resize(records / 10);
  } else if (kind == "drop") {
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(records / 10 * 9));
  } else if (kind == "shuffle") {
    std::mt19937_64 random(1994);
    // Fisher-Yates with the raw engine, the same with every library.
    for (std::size_t i = records - 1; i > 0; --i) std::swap(order[i], order[random() % (i + 1)]);
  } else if (kind != "onename") {
    std::cerr << "pairboard: no such kind: " << kind << '\n';
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  char record[kRecord];
  for (const std::size_t at : order) {
    std::memcpy(record, file.data() + at * kRecord, kRecord);
    if (kind == "onename") {
      record[0] = static_cast<char>(kOneName.size());
      std::memset(record + 1, ' ', 30);
      std::memcpy(record + 1, kOneName.data(), kOneName.size());
    }
    out.write(record, kRecord);
  }
  if (!out.flush()) {
    std::cerr << "pairboard: cannot write " << argv[3] << '\n';
    return 1;
  }
  return 0;
}
