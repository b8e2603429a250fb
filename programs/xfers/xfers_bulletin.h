// The timestamped transfer board: the top ten uploaders and downloaders side by side,
// stamped with the moment of the run, over the totals of every user.
#pragma once

#include "bulletin/definition.h"

namespace bbsrank {

const BulletinDefinition& XfersBulletin();

}  // namespace bbsrank
