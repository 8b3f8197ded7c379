// The seed bases of the JAM targets.
#pragma once

#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzzing {

void MakeJamSeeds(const std::string& folder);

}  // namespace fuzzing
