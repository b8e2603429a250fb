// Every bulletin of the suite, from the one list of programs the build keeps
// (programs/CMakeLists.txt): what bbsrank writes, its help, the tests and the benchmark.
#pragma once

#include <span>

#include "bulletin/definition.h"

namespace bbsrank {

// In the suite's order, the order of a bbsrank run that names no program.
std::span<const BulletinDefinition* const> SuiteBulletins();

}  // namespace bbsrank
