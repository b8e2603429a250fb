// mkboard: writes a board's binary USERS.DAT (and BBS.DAT) from its text form.
//   mkboard USERS.TXT [BBS.TXT] OUTDIR
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "boardfile.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  // An empty file inserts no characters, which sets failbit on text but throws nothing, so the
  // result is an empty string.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: mkboard USERS.TXT [BBS.TXT] OUTDIR\n";
    return 2;
  }
  try {
    // The directory comes last in both forms: argv[2] when argc is 3, argv[3] when BBS.TXT is
    // given.
    const std::string out_dir = argv[argc - 1];
    const auto users = boardfile::ParseUsers(ReadText(argv[1]));
    boardfile::WriteFile(out_dir + "/USERS.DAT", boardfile::EncodeUsers(users));
    // USERS.DAT is handled before BBS.TXT is even read, so a failure here can exit with 1 after
    // USERS.DAT was written.
    if (argc == 4) {
      boardfile::WriteFile(out_dir + "/BBS.DAT",
                           boardfile::EncodeSystem(boardfile::ParseSystem(ReadText(argv[2]))));
    }
  } catch (const std::exception& error) {
    std::cerr << "mkboard: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
