// Day numbers: the signed day count that the configuration file stores dates in.
#pragma once

#include <cstdint>
#include <string>

namespace common {

using DayNumber = std::int32_t;

DayNumber DateToDayNumber(std::uint16_t year, std::uint16_t month, std::uint16_t day);
void DayNumberToDate(DayNumber n, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                     std::uint16_t& dayOfWeek);
DayNumber TodayDayNumber();
std::string FormatDayNumber(DayNumber n);

}  // namespace common
