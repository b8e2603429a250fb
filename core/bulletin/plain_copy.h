// A bulletin's plain copy, for callers without ANSI: the screen its bytes draw as 7-bit ASCII
// text, which board software shows such a caller instead of the bulletin.
#pragma once

#include <string>
#include <string_view>

#include "bulletin/ansi_screen.h"

namespace bbsrank {

// A bulletin's plain copy: its file name with the extension ".asc".
std::string PlainCopyFileOf(std::string_view bulletin);

// The screen as text: each row a line ended by CR LF, without its trailing blanks, and no
// empty lines after the last that holds a character; each cell its character's ASCII
// stand-in (Cp437Ascii), or a space where the character is drawn in its own background's
// colour, which the caller does not see either. No escape sequence, no byte above 0x7E and
// no control byte but CR and LF.
std::string PlainCopy(const Screen& screen);

}  // namespace bbsrank
