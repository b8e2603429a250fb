#include "bulletin/banner.h"

#include <array>
#include <cstdint>
#include <string>

#include "board/board_files.h"
#include "platform/platform.h"

namespace bbsrank {
namespace {

constexpr unsigned char kEndMark = 0x1A;  // Ctrl-Z

// Where the SAUCE record's fields are (the record is the last 128 bytes of the file).
constexpr std::string_view kSauceId = "SAUCE00";  // the ID and the version
constexpr std::size_t kSauceDataType = 94;
constexpr std::size_t kSauceFileType = 95;
constexpr std::size_t kSauceFlags = 105;
constexpr unsigned char kCharacterData = 1;
constexpr unsigned char kAnsiMation = 2;  // the last of ASCII, ANSI and ANSiMation
constexpr unsigned char kNonBlinkMode = 0x01;

// The banner's SAUCE record asks for iCE colours. Nothing is read when it cannot be.
bool BannerAsksForIceColours(InputFile& banner) {
  std::uint64_t size = 0;
  if (banner.Size(size) || size < kSauceSize) return false;
  std::array<unsigned char, kSauceSize> tail{};
  std::size_t got = 0;
  if (banner.ReadAt(size - kSauceSize, tail, got) || got != tail.size()) return false;
  return SauceAsksForIceColours(tail);
}

}  // namespace

bool SauceAsksForIceColours(std::span<const unsigned char> tail) {
  if (tail.size() != kSauceSize) return false;
  const std::string_view id(reinterpret_cast<const char*>(tail.data()), kSauceId.size());
  return id == kSauceId && tail[kSauceDataType] == kCharacterData &&
         tail[kSauceFileType] <= kAnsiMation && (tail[kSauceFlags] & kNonBlinkMode) != 0;
}

Failure CopyBanner(Bulletin& bulletin, std::string_view name) {
  return CopyBanner(bulletin, std::span<const std::string_view>(&name, 1));
}

Failure CopyBanner(Bulletin& bulletin, std::span<const std::string_view> names,
                   std::string_view directory) {
  InputFile banner;
  std::string_view name;
  for (std::string_view candidate : names) {
    const Failure opened = OpenBoardFile(banner, candidate, FileRole::Banner, directory);
    if (IsMissing(opened)) continue;
    if (opened) return opened;
    name = candidate;
    break;
  }
  if (name.empty()) {
    if (!names.empty()) {
      bulletin.NoteMissingBanner(names.back());
    }
    return {};
  }

  if (ScreenReader* screen = bulletin.screen()) {
    if (BannerAsksForIceColours(banner)) screen->UseIceColours();
  }

  std::array<unsigned char, std::size_t{64} * 1024> chunk;
  bool line_open = false;   // bytes have come since the last line end
  bool wrote_line = false;  // at least one line end was written
  bool after_cr = false;    // an LF right after a CR belongs to that line end
  bool ended = false;
  while (!ended) {
    std::size_t got = 0;
    if (SysError error = banner.ReadFull(chunk, got)) {
      return IoFailure(FileRole::Banner, FileStep::Read, FindInDirectory(directory, name), error);
    }
    const auto* bytes = reinterpret_cast<const char*>(chunk.data());
    std::size_t run = 0;  // start of the bytes not yet written
    for (std::size_t i = 0; i < got; ++i) {
      const unsigned char c = chunk[i];
      if (c == kEndMark) {
        got = i;
        ended = true;
        break;
      }
      if (after_cr && c == '\n') {
        after_cr = false;
        run = i + 1;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        bulletin.Write(std::string_view(bytes + run, i - run));
        bulletin.Write("\r\n");
        run = i + 1;
        line_open = false;
        wrote_line = true;
      } else {
        line_open = true;
      }
    }
    bulletin.Write(std::string_view(bytes + run, got - run));
    if (got < chunk.size()) ended = true;
  }
  // A last line without its line end still gets one; an empty banner gives one empty line.
  if (line_open || !wrote_line) bulletin.Write("\r\n");
  return {};
}

}  // namespace bbsrank
