// Banner files.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "base/failure.h"
#include "bulletin/bulletin.h"

namespace bbsrank {

// Copies the first of `names` that is there to the bulletin line by line, each line ended by
// CR LF. Lines end at CR LF, CR or LF; a Ctrl-Z ends the banner. When none is there, the
// bulletin notes a console line naming the last (Bulletin::Note) and starts without a banner; a
// banner that is there but cannot be opened or is not a regular file is a failure, whatever comes
// after it. The banners are looked for in `directory` ("" for the current one).
//
// A bulletin drawn on a screen (Bulletin::DrawOn) has it drawn in iCE colours when the banner
// ends in a SAUCE record that asks for them; a record that cannot be read is taken as none.
Failure CopyBanner(Bulletin& bulletin, std::span<const std::string_view> names,
                   std::string_view directory = {});
Failure CopyBanner(Bulletin& bulletin, std::string_view name);

// The size of the SAUCE record that art files end in.
inline constexpr std::size_t kSauceSize = 128;

// True when `tail`, a file's last kSauceSize bytes, is a SAUCE record (ID "SAUCE", version
// "00") of a character file in ASCII, ANSI or ANSiMation (data type 1, file type 0 to 2)
// whose flags ask for non-blink mode: iCE colours, bright backgrounds instead of blink.
bool SauceAsksForIceColours(std::span<const unsigned char> tail);

}  // namespace bbsrank
