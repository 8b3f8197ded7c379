/*
 * Checks the conversions between calendar dates, Julian day numbers, Unix seconds and packed DOS
 * times. Known pairs are tried in both directions, a long run of days is walked one by one, and
 * the current time is compared with the platform clock.
 */
#include "support/dates.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace support {
namespace {

struct JulianCase {
  CalendarTime date;
  std::int32_t julian;
};

// The cases sit around leap days: 2000 has a 29 February, so 1 March is the day after it, while in
// 2100 the day number after 28 February is already 1 March.
TEST(JulianDay, MatchesKnownDaysAndGoesBack) {
  const JulianCase cases[] = {
      {{1970, 1, 1}, 2440588},  {{2000, 2, 29}, 2451604}, {{2000, 3, 1}, 2451605},
      {{1994, 7, 26}, 2449560}, {{1980, 1, 1}, 2444240},  {{1999, 12, 31}, 2451544},
      {{1900, 3, 1}, 2415080},  {{2100, 2, 28}, 2488128}, {{2100, 3, 1}, 2488129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.julian);
    EXPECT_EQ(JulianDay(c.date), c.julian);
    std::uint16_t y = 0, m = 0, d = 0;
    JulianDayToDate(c.julian, y, m, d);
    EXPECT_EQ(y, c.date.year);
    EXPECT_EQ(m, c.date.month);
    EXPECT_EQ(d, c.date.day);
  }
}

TEST(JulianDay, ConsecutiveDaysOverFourCenturies) {
  std::uint16_t py = 0, pm = 0, pd = 0;
  JulianDayToDate(JulianDay({1800, 1, 1}), py, pm, pd);
  // The range takes in 1800, 1900 and 2100, which have no leap day, and 2000, which has one.
  for (std::int32_t j = JulianDay({1800, 1, 1}) + 1; j < JulianDay({2200, 1, 1}); ++j) {
    std::uint16_t y = 0, m = 0, d = 0;
    JulianDayToDate(j, y, m, d);
    ASSERT_EQ(JulianDay({y, m, d}), j);
    // The day goes up by one, or a new month or year starts at day 1, so no date is skipped or
    // repeated.
    bool nextDay = (y == py && m == pm && d == pd + 1) || (y == py && m == pm + 1 && d == 1) ||
                   (y == py + 1 && m == 1 && d == 1 && pm == 12 && pd == 31);
    ASSERT_TRUE(nextDay) << y << "-" << m << "-" << d;
    py = y, pm = m, pd = d;
  }
}

struct UnixCase {
  CalendarTime time;
  std::uint32_t seconds;
};

// The last two cases need the top bit: seconds are unsigned and reach from 1970 to 2106.
TEST(UnixSeconds, BothDirections) {
  const UnixCase cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{1980, 1, 1, 0, 0, 0}, 315532800},
      {{1994, 7, 26, 12, 30, 0}, 775225800},
      {{2000, 2, 29, 23, 59, 59}, 951868799},
      {{2038, 1, 19, 3, 14, 8}, 0x80000000u},
      {{2106, 2, 7, 6, 28, 15}, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(CalendarToUnix(c.time), c.seconds);
    EXPECT_EQ(UnixToCalendar(c.seconds), c.time);
  }
}

TEST(UnixSeconds, WrapsModulo32Bits) {
  // One second before 1970 is the 32-bit pattern of -1.
  EXPECT_EQ(CalendarToUnix({1969, 12, 31, 23, 59, 59}), 0xFFFFFFFFu);
}

TEST(DosPacked, FieldsAtTheirBits) {
  // 26 July 1994 09:05:06: date word 0x1CFA, time word 0x48A3.
  const std::uint32_t packed = (14u << 25) | (7u << 21) | (26u << 16) | (9u << 11) | (5u << 5) | 3u;
  // The year counts from 1980, so 1994 is 14, and seconds are kept halved, so 6 is stored as 3.
  EXPECT_EQ(packed, 0x1CFA48A3u);
  EXPECT_EQ(DosTimeToCalendar(packed), (CalendarTime{1994, 7, 26, 9, 5, 6}));
  EXPECT_EQ(CalendarToDosTime({1994, 7, 26, 9, 5, 6}), packed);
  EXPECT_EQ(CalendarToDosTime({1994, 7, 26, 9, 5, 7}), packed) << "odd seconds go down to even";
  // Month 1 and day 1 with all other bits zero: midnight on 1 January 1980.
  EXPECT_EQ(DosTimeToUnix(0x00210000u), 315532800u);
  EXPECT_EQ(DosTimeToUnix(packed), CalendarToUnix({1994, 7, 26, 9, 5, 6}));
}

TEST(DosPacked, CurrentTimeIsTheClockRoundedToEvenSeconds) {
  std::uint32_t before = 0, now = 0, after = 0;
  platform::LocalDateTime clock;
  // When the first and last readings agree, the clock reading between them falls in the same
  // two-second step and can be compared.
  do {  // retry across a second boundary
    before = CurrentDosTime();
    clock = platform::Now();
    now = CurrentDosTime();
    after = CurrentDosTime();
  } while (before != after);
  CalendarTime t = DosTimeToCalendar(now);
  EXPECT_EQ(t.year, clock.year);
  EXPECT_EQ(t.month, clock.month);
  EXPECT_EQ(t.day, clock.day);
  EXPECT_EQ(t.hour, clock.hour);
  EXPECT_EQ(t.minute, clock.minute);
  // Clearing the lowest bit rounds down to even: 37 becomes 36.
  EXPECT_EQ(t.second, clock.second & ~1u);
}

}  // namespace
}  // namespace support
