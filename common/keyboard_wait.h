// Waiting for a key while giving the processor back to the host.
#pragma once

#include <cstdint>

namespace common {

// One character; an extended key arrives as 0 and its scan code comes with
// the next call.
std::uint8_t WaitKey();

}  // namespace common
