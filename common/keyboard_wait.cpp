#include "common/keyboard_wait.h"

#include "common/environment.h"
#include "platform/terminal/keyboard.h"

namespace common {

// The read itself blocks in the kernel; the host is offered the time slice
// once before it, instead of on every pass of a polling loop.
std::uint8_t WaitKey() {
  if (!platform::KeyPressed()) ReleaseTimeSlice();
  return platform::ReadKey();
}

}  // namespace common
