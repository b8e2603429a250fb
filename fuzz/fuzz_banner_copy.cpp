// Arbitrary bytes as a banner. The copy must give exactly the banner's lines, each ended by
// CR LF, up to the first Ctrl-Z: no bare CR or LF, no Ctrl-Z, every line's bytes unchanged.
// A first byte of 0xA5 puts the input behind a long line, so that it straddles the copy's
// 64 KiB chunks (the second byte moves it across the boundary).
#include <cstdint>
#include <string>
#include <vector>

#include "bulletin/banner.h"
#include "bulletin/bulletin.h"
#include "scratch.h"

namespace {

using fuzz::Require;

// The banner's lines as a reader sees them: a line ends at CR LF, CR or LF; Ctrl-Z ends it all.
std::vector<std::string> ModelLines(const std::string& banner) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < banner.size() && banner[i] != '\x1a'; ++i) {
    const char c = banner[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      if (c == '\r' && i + 1 < banner.size() && banner[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EnterScratchDir();
  std::string banner;
  if (size >= 2 && data[0] == 0xA5) banner.assign(65536 - 8 + data[1] % 16, 'x');
  banner.append(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile("fuzz.ban", banner);

  bbsrank::Bulletin bulletin;
  Require(!bulletin.Hold("fuzz.ans"), "the bulletin is held");
  Require(!bbsrank::CopyBanner(bulletin, "fuzz.ban"), "the banner copies");
  Require(!bulletin.Commit(), "the bulletin is committed");
  const std::string out = fuzz::ReadFile("fuzz.ans");

  for (std::size_t i = 0; i < out.size(); ++i) {
    Require(out[i] != '\x1a', "no Ctrl-Z in the copy");
    if (out[i] == '\r') Require(i + 1 < out.size() && out[i + 1] == '\n', "CR only before LF");
    if (out[i] == '\n') Require(i > 0 && out[i - 1] == '\r', "LF only after CR");
  }
  std::string expected;
  for (const std::string& line : ModelLines(banner)) expected += line + "\r\n";
  Require(out == expected, "the banner's lines, each ended by CR LF");
  return 0;
}
