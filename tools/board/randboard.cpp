// randboard: writes a large board of made-up users for the benchmark, the same for a seed.
//   randboard [--worst] [--earlier] [--seed N] USERS OUTDIR
// Random: counters drawn from small ranges, so equal keys are common, a few zero or
// negative, one user in fifty with the skip flag set. --worst: every counter rises by one
// from each record to the next and no record is skipped, so every record takes place 1 in
// every list; names and second texts are long enough to be cut. --earlier: the same board
// as a snapshot of a month before, for a period's bulletins: every counter an eighth lower,
// and one record in ten thousand still held by a user who has left since.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "boardfile.h"
#include "command_failure.h"

namespace {

constexpr std::array<std::string_view, 16> kFirstNames = {
    "Dana", "Mel",      "Bartholomew", "Ines", "Kofi",  "Marguerite", "Ola",       "Tobias",
    "Yuki", "Rosalind", "Emeka",       "Sven", "Priya", "Lorenzo",    "Agnieszka", "Hal"};
constexpr std::array<std::string_view, 16> kLastNames = {
    "Whitfield",    "Okafor",    "Fitzgerald-Hargreaves",
    "Lindqvist",    "Mensah",    "Delacroix",
    "Berg",         "Nakamura",  "Abernathy",
    "Oyelaran",     "Kowalczyk", "Brandt",
    "Raghunathan",  "Esposito",  "Quist",
    "Van der Merwe"};
constexpr std::array<std::string_view, 12> kCities = {
    "Portland, OR",  "Tulsa, OK",
    "Kalamazoo, MI", "Sault Ste. Marie, Ontario",
    "Duluth, MN",    "Truth or Consequences, New Mexico",
    "Boise, ID",     "Bangor, ME",
    "El Paso, TX",   "Walla Walla, WA",
    "Ypsilanti, MI", "Poughkeepsie, NY"};

struct Options {
  bool worst = false;
  bool earlier = false;
  std::uint64_t seed = 1994;
  std::uint64_t users = 0;
  std::string out_dir;
};

std::uint64_t ParseCount(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw boardtool::CommandFailure("", "not a count: " + std::string(text),
                                    boardtool::kGeneratorFailureStatus);
  }
  return value;
}

Options ParseOptions(int argc, char* argv[]) {
  Options options;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string_view arg = argv[at];
    if (arg == "--worst") {
      options.worst = true;
    } else if (arg == "--earlier") {
      options.earlier = true;
    } else if (arg == "--seed" && at + 1 < argc) {
      options.seed = ParseCount(argv[++at]);
    } else {
      break;
    }
  }
  if (argc - at != 2) {
    throw boardtool::CommandFailure(
        "", "usage: randboard [--worst] [--earlier] [--seed N] USERS OUTDIR",
        boardtool::kGeneratorFailureStatus);
  }
  options.users = ParseCount(argv[at]);
  options.out_dir = argv[at + 1];
  return options;
}

// The raw engine, not a distribution: its numbers are the same with every library.
std::int32_t Draw(std::mt19937_64& random, std::uint64_t range) {
  return static_cast<std::int32_t>(random() % range);
}

boardfile::User RandomUser(std::mt19937_64& random) {
  boardfile::User user;
  user.name = std::string(kFirstNames[random() % kFirstNames.size()]) + " " +
              std::string(kLastNames[random() % kLastNames.size()]);
  user.second_text = std::string(kCities[random() % kCities.size()]);
  user.calls = Draw(random, 5000);
  user.messages_posted = Draw(random, 3000);
  user.second_count = Draw(random, 500);
  user.upload_files = Draw(random, 2000);
  user.download_files = Draw(random, 4000);
  user.upload_bytes = Draw(random, 200000) * 1024;
  user.download_bytes = Draw(random, 400000) * 1024;
  // Now and then a counter that never takes a place.
  if (random() % 1000 == 0) user.calls = -Draw(random, 100);
  if (random() % 1000 == 0) user.upload_bytes = -Draw(random, 100000);
  user.skip_flag = random() % 50 == 0 ? 1 : 0;
  return user;
}

boardfile::User RisingUser(std::uint64_t index) {
  const auto key = static_cast<std::int32_t>(index + 1);
  char number[16];
  std::snprintf(number, sizeof number, "%09llu", static_cast<unsigned long long>(key));
  boardfile::User user;
  user.name = std::string("User ") + number + " of a rising board";
  user.second_text = std::string("Town ") + number + ", Far Far Away Land";
  user.calls = key;
  user.messages_posted = key;
  user.second_count = key;
  user.upload_files = key;
  user.download_files = key;
  user.upload_bytes = key;
  user.download_bytes = key;
  return user;
}

// The user a month before: the same draws, so the boards match record for record.
boardfile::User EarlierUser(boardfile::User user, std::uint64_t index) {
  for (std::int32_t* counter :
       {&user.calls, &user.messages_posted, &user.second_count, &user.upload_files,
        &user.download_files, &user.upload_bytes, &user.download_bytes}) {
    if (*counter > 0) *counter -= *counter / 8;
  }
  if (index % 10000 == 9999) user.name = "Gone Since " + std::to_string(index);
  return user;
}

void WriteUsers(const Options& options) {
  const std::string path = options.out_dir + "/USERS.DAT";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(options.seed);
  for (std::uint64_t i = 0; i < options.users && out; ++i) {
    boardfile::User user = options.worst ? RisingUser(i) : RandomUser(random);
    if (options.earlier) user = EarlierUser(user, i);
    const std::string record = boardfile::EncodeUser(user);
    out.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  if (!out.flush()) {
    throw boardtool::CommandFailure("", "cannot write " + path, boardtool::kGeneratorFailureStatus);
  }
}

void WriteSystem(const Options& options) {
  const std::string path = options.out_dir + "/BBS.DAT";
  // A month before, the totals were an eighth lower too.
  auto then = [&options](std::int32_t now) { return options.earlier ? now - now / 8 : now; };
  const std::string record = boardfile::EncodeSystem({.total_download_files = then(2345678),
                                                      .total_upload_files = then(1234567),
                                                      .total_download_bytes = then(2000000000),
                                                      .total_upload_bytes = then(1000000000)});
  boardfile::WriteFile(path, record);
}

}  // namespace

int main(int argc, char* argv[]) {
  try {
    const Options options = ParseOptions(argc, argv);
    WriteUsers(options);
    WriteSystem(options);
  } catch (const boardtool::CommandFailure& failure) {
    std::cerr << failure.Lines("randboard");
    return failure.status;
  }
  return 0;
}
