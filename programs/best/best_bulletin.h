// The boxed top-five bulletin: the board's top five uploaders and top five downloaders.
#pragma once

#include "bulletin/definition.h"

namespace bbsrank {

const BulletinDefinition& BestBulletin();

}  // namespace bbsrank
