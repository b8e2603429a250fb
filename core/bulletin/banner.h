// Banner files.
#pragma once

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
Failure CopyBanner(Bulletin& bulletin, std::span<const std::string_view> names,
                   std::string_view directory = {});
Failure CopyBanner(Bulletin& bulletin, std::string_view name);

}  // namespace bbsrank
