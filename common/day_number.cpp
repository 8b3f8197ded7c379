/*
 * Converts between calendar dates and a running day count with integer arithmetic, and formats a
 * count for display. Years are reckoned from March, so the leap day falls at the end of a counting
 * year and one formula fits the month lengths. Both directions share MonthDays and YearDays, so
 * they stay each other's inverse only if a change there suits both.
 */
#include "common/day_number.h"

#include <array>

#include "platform/clock.h"

namespace common {

namespace {

// The exact integer forms of trunc(m * 30.6001), trunc(y * 365.25) and
// trunc((n - 122.1) / 365.25); C++ division truncates toward zero as trunc does.
std::int64_t MonthDays(std::int64_t m) { return (306001 * m) / 10000; }
std::int64_t YearDays(std::int64_t y) { return (1461 * y) / 4; }
std::int64_t YearOf(std::int64_t n) { return (40 * n - 4884) / 14610; }

std::string RightAligned(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

DayNumber DateToDayNumber(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  // January and February become months 14 and 15 of the year before. 26 July 1994 gives m = 8 and
  // y = 1994, so 244 + 728308 + 26 = 728578.
  std::int64_t m = month > 2 ? month + 1 : month + 13;
  std::int64_t y = month > 2 ? year : year - 1;
  return static_cast<DayNumber>(MonthDays(m) + YearDays(y) + day);
}

void DayNumberToDate(DayNumber n, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day,
                     std::uint16_t& dayOfWeek) {
  std::int64_t y = YearOf(n);
  // Going back from 728578, y is 1994 and rest is 270, so m is 8, the day 26 and the month 7.
  std::int64_t rest = n - YearDays(y);
  std::int64_t m = (10000 * rest) / 306001;
  day = static_cast<std::uint16_t>(rest - MonthDays(m));
  month = static_cast<std::uint16_t>(m < 14 ? m - 1 : m - 13);
  // Reads the month just stored, so it must follow that line.
  year = static_cast<std::uint16_t>(month < 3 ? y + 1 : y);
  // The 5 makes Sunday 0: 728583 % 7 is 2, a Tuesday.
  std::int64_t weekday = (static_cast<std::int64_t>(n) + 5) % 7;
  dayOfWeek = static_cast<std::uint16_t>(weekday < 0 ? weekday + 7 : weekday);
}

DayNumber TodayDayNumber() {
  platform::LocalDateTime now = platform::Now();
  return DateToDayNumber(now.year, now.month, now.day);
}

// A number that is no real date's (0, negative) shows "???" for a name
// instead of reading outside the tables.
std::string FormatDayNumber(DayNumber n) {
  static constexpr std::array<const char*, 7> kDayNames = {"Sun, ", "Mon, ", "Tue, ", "Wed, ",
                                                           "Thu, ", "Fri, ", "Sat, "};
  static constexpr std::array<const char*, 12> kMonthNames = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                                              "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  std::uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0;
  DayNumberToDate(n, year, month, day, dayOfWeek);
  std::string text = dayOfWeek < 7 ? kDayNames[dayOfWeek] : "???, ";
  // A count of 0 gives m = 0, and m - 1 wraps to 65535 in the unsigned month, which the upper
  // bound catches.
  text += month >= 1 && month <= 12 ? kMonthNames[month - 1] : "??? ";
  return text + RightAligned(day, 2) + ", " + RightAligned(year, 4);
}

}  // namespace common
