/*
 * Converts calendar fields to and from DOS packed time and seconds since 1970, using the Julian
 * day number as the step between a date and a count of days. DosTimeToUnix chains the two halves:
 * unpack, day number, seconds. Fields are not checked for forming a real date, and no state is
 * kept between calls.
 */
#include "support/dates.h"

#include "platform/clock.h"

namespace support {

namespace {

constexpr std::int32_t kJulian1970 = 2440588;
constexpr std::uint32_t kSecondsPerDay = 86400;

}  // namespace

CalendarTime DosTimeToCalendar(std::uint32_t packed) {
  CalendarTime t;
  t.year = static_cast<std::uint16_t>((packed >> 25) + 1980);
  t.month = static_cast<std::uint16_t>((packed >> 21) & 0x0F);
  t.day = static_cast<std::uint16_t>((packed >> 16) & 0x1F);
  t.hour = static_cast<std::uint16_t>((packed >> 11) & 0x1F);
  t.minute = static_cast<std::uint16_t>((packed >> 5) & 0x3F);
  // Five bits hold the second in steps of two: 29 stands for 58, and an odd second comes back as
  // the even one below it.
  t.second = static_cast<std::uint16_t>((packed & 0x1F) * 2);
  return t;
}

// Years outside 1980..2107 cannot be packed; they are held at the nearest end.
std::uint32_t CalendarToDosTime(const CalendarTime& date) {
  // Only the year is held at its limits, so 1975 packs as 1980 with month and day unchanged; the
  // other fields are masked to their bits.
  std::uint32_t year = date.year < 1980 ? 0u : date.year > 2107 ? 127u : date.year - 1980u;
  return (year << 25) | ((date.month & 0x0Fu) << 21) | ((date.day & 0x1Fu) << 16) | ((date.hour & 0x1Fu) << 11) |
         ((date.minute & 0x3Fu) << 5) | ((date.second / 2u) & 0x1Fu);
}

std::uint32_t CurrentDosTime() {
  platform::LocalDateTime now = platform::Now();
  CalendarTime t{now.year, now.month, now.day, now.hour, now.minute, now.second};
  return CalendarToDosTime(t);
}

std::int32_t JulianDay(const CalendarTime& date) {
  std::int64_t m = date.month, y = date.year;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year. For 1 January 1970 the sum is 1 + 306 + 25202 + 693960 + 1721119
  // = 2440588, which is kJulian1970.
  if (m <= 2) {
    m += 12;
    y -= 1;
  }
  std::int64_t j = date.day + (153 * m - 457) / 5 + ((y % 100) * 1461) / 4 + ((y / 100) * 146097) / 4 + 1721119;
  return static_cast<std::int32_t>(j);
}

void JulianDayToDate(std::int32_t julian, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) {
  // Undoes JulianDay: 2440588 gives century 19, b = 102035, c = 1532 and d = 10, hence 1 January,
  // and the year moves on from 1969 to 1970.
  std::int64_t a = (static_cast<std::int64_t>(julian) - 1721119) * 4 - 1;
  std::int64_t century = a / 146097;
  std::int64_t b = 4 * ((a % 146097) / 4) + 3;
  std::int64_t c = ((b % 1461) + 4) / 4 * 5 - 3;
  std::int64_t d = c / 153;
  day = static_cast<std::uint16_t>((c % 153 + 5) / 5);
  if (d < 10) {
    month = static_cast<std::uint16_t>(d + 3);
    year = static_cast<std::uint16_t>(century * 100 + b / 1461);
  } else {
    month = static_cast<std::uint16_t>(d - 9);
    year = static_cast<std::uint16_t>(century * 100 + b / 1461 + 1);
  }
}

CalendarTime UnixToCalendar(std::uint32_t seconds) {
  CalendarTime t;
  JulianDayToDate(static_cast<std::int32_t>(seconds / kSecondsPerDay) + kJulian1970, t.year, t.month, t.day);
  std::uint32_t r = seconds % kSecondsPerDay;
  t.hour = static_cast<std::uint16_t>(r / 3600);
  t.minute = static_cast<std::uint16_t>((r % 3600) / 60);
  t.second = static_cast<std::uint16_t>(r % 60);
  return t;
}

// Wraps modulo 2^32, as the stored 32-bit field does.
std::uint32_t CalendarToUnix(const CalendarTime& date) {
  // The difference is signed and 64 bits wide, so one second before 1970 becomes -1 and is
  // returned as 4294967295.
  std::int64_t days = static_cast<std::int64_t>(JulianDay(date)) - kJulian1970;
  std::int64_t s = days * kSecondsPerDay + date.hour * 3600 + date.minute * 60 + date.second;
  return static_cast<std::uint32_t>(s);
}

std::uint32_t DosTimeToUnix(std::uint32_t packed) { return CalendarToUnix(DosTimeToCalendar(packed)); }

}  // namespace support
