// Banner files.
#pragma once

#include <string_view>

#include "bulletin.h"
#include "failure.h"

namespace bbsrank {

// Copies the banner to the bulletin line by line, each line ended by CR LF. Lines end at
// CR LF, CR or LF; a Ctrl-Z ends the banner. A missing banner is no failure: the console
// says so and the bulletin starts without it.
Failure CopyBanner(Bulletin& bulletin, std::string_view name);

}  // namespace bbsrank
