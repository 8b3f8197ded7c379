// Dates and times: Julian day numbers, seconds since 1970, DOS packed time.
// All local clock times; no time zone is applied.
#pragma once

#include <cstdint>

namespace support {

struct CalendarTime {
  std::uint16_t year = 0, month = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0;
  bool operator==(const CalendarTime&) const = default;
};

std::uint32_t CurrentDosTime();
std::int32_t JulianDay(const CalendarTime& date);
void JulianDayToDate(std::int32_t julian, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day);
CalendarTime UnixToCalendar(std::uint32_t seconds);
std::uint32_t CalendarToUnix(const CalendarTime& date);
std::uint32_t DosTimeToUnix(std::uint32_t packed);
// Helpers for packed DOS values.
CalendarTime DosTimeToCalendar(std::uint32_t packed);
std::uint32_t CalendarToDosTime(const CalendarTime& date);

}  // namespace support
