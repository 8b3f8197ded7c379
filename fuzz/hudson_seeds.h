// The seed bases of the Hudson targets.
#pragma once

#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzzing {

// Two boards written by our own back-end, a long body and a removed message.
void MakeHudsonSeeds(const std::string& folder);

}  // namespace fuzzing
