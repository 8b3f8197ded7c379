// Local clock, as the DOS clock gives it (no time zone applied above here).
#pragma once

#include <cstdint>

namespace platform {

struct LocalDateTime {
  std::uint16_t year = 0, month = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
  std::uint16_t dayOfWeek = 0;  // 0 Sunday
};

LocalDateTime Now();
void SleepMilliseconds(unsigned ms);

// Bytes of memory available to the program (MemAvailable of the host).
std::int64_t MemoryAvailable();

}  // namespace platform
