// The callers bulletin: the board's most frequent callers.
#pragma once

#include "bulletin/definition.h"

namespace bbsrank {

const BulletinDefinition& RinglistBulletin();

}  // namespace bbsrank
