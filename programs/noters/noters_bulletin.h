// The message posters bulletin: the board's most active posters, with board-wide totals.
#pragma once

#include "bulletin/definition.h"

namespace bbsrank {

const BulletinDefinition& NotersBulletin();

}  // namespace bbsrank
