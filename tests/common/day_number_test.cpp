/*
 * Checks the conversion of calendar dates to day numbers and back, the text made from a day
 * number, and today's number. A table pins known dates in both directions. A sweep over the years
 * 1 to 9999 then compares each number with a floating-point version of the formula kept here as a
 * reference, and converts it back.
 */
#include "common/day_number.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace common {
namespace {

struct DayCase {
  std::uint16_t year, month, day;
  DayNumber number;
  std::uint16_t dayOfWeek;
};

TEST(DayNumber, KnownDatesBothWays) {
  const DayCase cases[] = {
      {1980, 1, 1, 723258, 2},
      {1994, 7, 26, 728578, 2},
      {1995, 10, 14, 729023, 6},
      {2000, 1, 1, 730563, 6},
      {1999, 12, 31, 730562, 5},
      {2000, 2, 29, 730622, 2},
      {2000, 3, 1, 730623, 3},
      {1900, 3, 1, 694098, 4},
      // The scheme's extra 29 February 1900 shifts the weekdays before it by one.
      {1900, 2, 28, 694096, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(DateToDayNumber(c.year, c.month, c.day), c.number);
    // The weekday starts at 9, outside 0 to 6, so a call that leaves it unwritten fails the
    // comparison below.
    std::uint16_t y = 0, m = 0, d = 0, w = 9;
    DayNumberToDate(c.number, y, m, d, w);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
    EXPECT_EQ(w, c.dayOfWeek);
  }
}

// 28 February 1900 is 694096 and 1 March is 694098, so 694097 has to come back as a 29 February
// that the real calendar lacks.
TEST(DayNumber, TheExtraLeapDayOf1900) {
  std::uint16_t y = 0, m = 0, d = 0, w = 0;
  DayNumberToDate(694097, y, m, d, w);
  EXPECT_EQ(y, 1900);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 29);
}

// The floating-point steps the numbers were always computed with.
DayNumber FloatDateToDayNumber(int year, int month, int day) {
  // January and February count as months 14 and 15 of the year before, which puts the leap day
  // last. For 1995-10-14: 11 * 30.6001 gives 336, 1995 * 365.25 gives 728673, and with 14 the sum
  // is 729023.
  int m = month > 2 ? month + 1 : month + 13;
  int y = month > 2 ? year : year - 1;
  return static_cast<DayNumber>(static_cast<std::int64_t>(m * 30.6001) + static_cast<std::int64_t>(y * 365.25) + day);
}

TEST(DayNumber, IntegerFormsMatchTheFloatingPointStepsAndRoundTrip) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  DayNumber previous = 0;
  for (int year = 1; year <= 9999; ++year) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (int month = 1; month <= 12; ++month) {
      int last = month == 2 && !leap ? 28 : kDays[month - 1];
      for (int day = 1; day <= last; ++day) {
        DayNumber n = DateToDayNumber(static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month),
                                      static_cast<std::uint16_t>(day));
        ASSERT_EQ(n, FloatDateToDayNumber(year, month, day)) << year << "-" << month << "-" << day;
        std::uint16_t y = 0, m = 0, d = 0, w = 0;
        DayNumberToDate(n, y, m, d, w);
        ASSERT_EQ(y, year);
        ASSERT_EQ(m, month);
        ASSERT_EQ(d, day);
        // The formula counts a leap day every fourth year, so numbers skip one at 1 March of 1900
        // and 2100. Only the whole years between those two are sure to run on without a gap.
        if (year > 1900 && year < 2100) {
          ASSERT_EQ(n, previous + 1) << year << "-" << month << "-" << day;
        }
        previous = n;
      }
    }
  }
}

TEST(FormatDayNumber, NamesAndAlignedNumbers) {
  EXPECT_EQ(FormatDayNumber(729023), "Sat, Oct 14, 1995");
  EXPECT_EQ(FormatDayNumber(728578), "Tue, Jul 26, 1994");
  EXPECT_EQ(FormatDayNumber(DateToDayNumber(1994, 7, 5)), "Tue, Jul  5, 1994");
  // The weekday is cut off with substr(5), as it is not a true one so far back; the year is padded
  // to four places.
  std::string early = FormatDayNumber(DateToDayNumber(999, 1, 1));
  EXPECT_EQ(early.substr(5), "Jan  1,  999");
}

TEST(FormatDayNumber, NumbersOfNoRealDateStayInsideTheTables) {
  for (DayNumber n : {0, -1, -1000000, 1, 122}) {
    std::string text = FormatDayNumber(n);
    EXPECT_FALSE(text.empty()) << n;
  }
}

TEST(TodayDayNumber, IsTheClocksDate) {
  // The clock is read on both sides of the call, so the test also holds when midnight passes
  // between the readings.
  platform::LocalDateTime now = platform::Now();
  DayNumber today = TodayDayNumber();
  platform::LocalDateTime after = platform::Now();
  EXPECT_TRUE(today == DateToDayNumber(now.year, now.month, now.day) ||
              today == DateToDayNumber(after.year, after.month, after.day));
}

}  // namespace
}  // namespace common
