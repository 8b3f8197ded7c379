// The seed bases of the Squish targets.
#pragma once

#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzzing {

// ".SQD" and ".SQI" of a base our own back-end writes and of other software's.
void MakeSquishSeeds(const std::string& folder);
// The same with ".SQL" after them, and a base kept to a limit, whose next
// save trims.
void MakeSquishChangeSeeds(const std::string& folder);

}  // namespace fuzzing
