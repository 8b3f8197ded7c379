/*
 * Reads a message's date from FidoNet texts or a mail Date header into a WrittenAt, and writes it
 * out again in either form, as Unix seconds or as an mbox date. The fields hold the writer's local
 * time, with the offset beside them; only UnixSeconds applies it. Both readers pass their fields
 * through Valid, and the writers depend on that, since they index the month table without a check.
 * Calendar arithmetic runs over a day count from 1970-01-01, which also gives the weekday.
 */
#include "tools/rfc/mail_date.h"

#include <array>
#include <cstdio>
#include <vector>

#include "tools/rfc/identities.h"

namespace rfc {

namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Starts at Thursday because day 0, 1970-01-01, was one; the index is the day count modulo 7.
constexpr std::array<std::string_view, 7> kWeekdays{"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so that the leap day comes last. January 1970 belongs to year
  // 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is
// January 1, and the year goes up by one for January and February.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The month must be 1 to 12, as it indexes the table. 2000 is a leap year, 1900 is not.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The month is tested before DaysInMonth is called with it. The -1 of TwoDigits fails here, so
// callers need not test each field; second 60 is let through as a leap second.
bool Valid(const WrittenAt& at) {
  return at.month >= 1 && at.month <= 12 && at.day >= 1 && at.day <= DaysInMonth(at.year, at.month) && at.hour >= 0 &&
         at.hour <= 23 && at.minute >= 0 && at.minute <= 59 && at.second >= 0 && at.second <= 60;
}

// Two digits at `at`, or -1.
int TwoDigits(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return -1;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

bool Number(std::string_view text, int& value) {
  // Nine digits always fit an int. A failure at a later character leaves value partly built.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  return true;
}

// "+hhmm" or "-hhmm" (TZUTC also without '+') into minutes east.
bool ParseOffset(std::string_view text, bool signRequired, int& minutes) {
  int sign = 1;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
  } else if (signRequired) {
    return false;
  }
  // TwoDigits checks its own bounds, so the length can be tested afterwards. "-0500" gives -300
  // and "0200" gives 120; minutes is untouched on failure.
  const int hours = TwoDigits(text, 0), mins = TwoDigits(text, 2);
  if (text.size() != 4 || hours < 0 || mins < 0 || mins > 59 || hours > 23) return false;
  minutes = sign * (hours * 60 + mins);
  return true;
}

// The date's words, comments in parentheses and commas left out.
std::vector<std::string> DateWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Counts nested parentheses; an unclosed one swallows the rest of the text. A comment does not
  // end a word, so text touching it on both sides is joined.
  int depth = 0;
  for (char ch : text) {
    if (ch == '(') ++depth;
    if (depth > 0) {
      if (ch == ')') --depth;
      continue;
    }
    if (ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

std::optional<WrittenAt> WrittenAtOfTexts(std::string_view date, std::string_view time, std::string_view tzutc) {
  WrittenAt at;
  const int month = TwoDigits(date, 0), day = TwoDigits(date, 3), year = TwoDigits(date, 6);
  // The length is tested first, which makes the two separator lookups valid.
  if (date.size() != 8 || date[2] != '-' || date[5] != '-' || month < 0 || day < 0 || year < 0) return std::nullopt;
  if ((time.size() != 5 && time.size() != 8) || time[2] != ':' || (time.size() == 8 && time[5] != ':')) {
    return std::nullopt;
  }
  // 70 becomes 1970 and 69 becomes 2069; ParseDateHeader divides its two-digit years at 50
  // instead.
  at.year = year >= 70 ? 1900 + year : 2000 + year;
  at.month = month;
  at.day = day;
  at.hour = TwoDigits(time, 0);
  at.minute = TwoDigits(time, 3);
  at.second = time.size() == 8 ? TwoDigits(time, 6) : 0;
  if (!Valid(at)) return std::nullopt;
  int offset = 0;
  // An unreadable offset does not spoil the date: it is kept as one without a zone.
  if (!tzutc.empty() && ParseOffset(tzutc, false, offset)) at.offset = offset;
  return at;
}

std::int64_t UnixSeconds(const WrittenAt& at) {
  const std::int64_t local =
      DaysFromCivil(at.year, at.month, at.day) * 86400 + at.hour * 3600 + at.minute * 60 + at.second;
  // Local time east of UTC is ahead, so the offset is taken off: 12:57 at +0200 is 10:57 UTC.
  return local - static_cast<std::int64_t>(at.offset.value_or(0)) * 60;
}

std::string DateHeader(const WrittenAt& at) {
  // Put by hand: every overview line and article has one.
  const std::int64_t days = DaysFromCivil(at.year, at.month, at.day);
  // The remainder is negative before 1970, hence the second step: day -1 gives 6, Wednesday. The
  // weekday is that of the local date, not the UTC one.
  const std::size_t weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  std::string text;
  text.reserve(32);
  // Clamping and the modulo keep each field at exactly two digits; the year is written as two
  // halves, 20 and 27 for 2027.
  const auto two = [&text](int value) {
    value = value < 0 ? 0 : value % 100;
    text += static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
  };
  text.append(kWeekdays[weekday]);
  text += ", ";
  two(at.day);
  text += ' ';
  text.append(kMonths[static_cast<std::size_t>(at.month - 1)]);
  text += ' ';
  const int year = at.year < 0 ? 0 : at.year % 10000;
  two(year / 100);
  two(year % 100);
  text += ' ';
  two(at.hour);
  text += ':';
  two(at.minute);
  text += ':';
  two(at.second);
  text += ' ';
  if (!at.offset) {
    text += "-0000";
  } else {
    // The sign is taken off first, so that -90 divides into 1 and 30 and reads "-0130". A known
    // offset of zero gives "+0000", unlike a missing one.
    const int minutes = *at.offset < 0 ? -*at.offset : *at.offset;
    text += *at.offset < 0 ? '-' : '+';
    two(minutes / 60 % 100);
    two(minutes % 60);
  }
  return text;
}

std::optional<WrittenAt> ParseDateHeader(std::string_view text) {
  std::vector<std::string> words = DateWords(text);
  // A weekday in front is only read over.
  if (!words.empty() && words[0].size() == 3 && !(words[0][0] >= '0' && words[0][0] <= '9')) words.erase(words.begin());
  // Day, month, year and clock are required; the zone may be absent.
  if (words.size() < 4) return std::nullopt;
  WrittenAt at;
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (SameAscii(words[1], kMonths[i])) month = static_cast<int>(i) + 1;
  }
  if (!Number(words[0], at.day) || month == 0 || !Number(words[2], at.year)) return std::nullopt;
  at.month = month;
  // Two- and three-digit years as RFC 5322 reads them.
  if (words[2].size() == 2)
    at.year += at.year < 50 ? 2000 : 1900;
  else if (words[2].size() == 3)
    at.year += 1900;
  const std::string& clock = words[3];
  // A short clock only yields -1 here; its length is checked before the separators are looked up.
  at.hour = TwoDigits(clock, 0);
  at.minute = TwoDigits(clock, 3);
  if ((clock.size() != 5 && clock.size() != 8) || clock[2] != ':' || (clock.size() == 8 && clock[5] != ':')) {
    return std::nullopt;
  }
  at.second = clock.size() == 8 ? TwoDigits(clock, 6) : 0;
  if (at.year < 1900 || at.year > 9999 || !Valid(at)) return std::nullopt;
  // Gives up the leap second, so the result stays within 0..59.
  if (at.second == 60) at.second = 59;
  if (words.size() >= 5) {
    const std::string zone = words[4];
    int minutes = 0;
    struct Named {
      std::string_view name;
      int minutes;
    };
    // Minutes east of UTC, so the American zones are negative.
    static constexpr Named kZones[] = {{"UT", 0},     {"GMT", 0},    {"Z", 0},      {"EST", -300},
                                       {"EDT", -240}, {"CST", -360}, {"CDT", -300}, {"MST", -420},
                                       {"MDT", -360}, {"PST", -480}, {"PDT", -420}};
    // Must come before ParseOffset, which would read it as a known offset of zero and have it
    // written back as "+0000".
    if (zone == "-0000") {
      // The writer's zone is not known.
    } else if (ParseOffset(zone, true, minutes)) {
      at.offset = minutes;
    } else {
      // A name not in the table leaves the offset empty, and the date is still accepted.
      for (const Named& named : kZones) {
        if (SameAscii(zone, named.name)) at.offset = named.minutes;
      }
    }
  }
  return at;
}

std::string AsctimeText(std::int64_t unixSeconds) {
  std::int64_t days = unixSeconds / 86400, rest = unixSeconds % 86400;
  // Rounds down for moments before 1970: -1 becomes day -1 and second 86399, which is 23:59:59 on
  // 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  const std::size_t weekday = static_cast<std::size_t>(((days % 7) + 7) % 7);
  // Put by hand: every mbox entry starts with one.
  std::string text;
  text.reserve(24);
  // The pad replaces a leading zero: a blank for the day, '0' elsewhere.
  const auto two = [&text](int value, char pad) {
    value = value < 0 ? 0 : value % 100;
    text += value < 10 ? pad : static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
  };
  text.append(kWeekdays[weekday]);
  text += ' ';
  text.append(kMonths[static_cast<std::size_t>(m - 1)]);
  text += ' ';
  two(d, ' ');
  text += ' ';
  two(static_cast<int>(rest / 3600), '0');
  text += ':';
  two(static_cast<int>(rest % 3600 / 60), '0');
  text += ':';
  two(static_cast<int>(rest % 60), '0');
  text += ' ';
  if (y >= 0 && y <= 9999) {
    two(y / 100, '0');
    two(y % 100, '0');
  } else {
    text += std::to_string(y);
  }
  return text;
}

// Keeps two digits of the year, so WrittenAtOfTexts gets the same year back for 1970 to 2069.
std::string DateText(const WrittenAt& at) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", at.month % 100, at.day % 100, at.year % 100);
  return text;
}

// Seconds are dropped; WrittenAtOfTexts reads this short form with second 0.
std::string TimeText(const WrittenAt& at) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", at.hour % 100, at.minute % 100);
  return text;
}

std::string TzutcText(const WrittenAt& at) {
  if (!at.offset) return {};
  const int minutes = *at.offset < 0 ? -*at.offset : *at.offset;
  char text[16];
  // East of UTC has no sign: 120 gives "0200", -300 gives "-0500".
  std::snprintf(text, sizeof text, "%s%02d%02d", *at.offset < 0 ? "-" : "", minutes / 60 % 100, minutes % 60);
  return text;
}

std::optional<std::int64_t> ParseDayStart(std::string_view text) {
  int year = 0, month = 0, day = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Number(text.substr(0, 4), year) ||
      !Number(text.substr(5, 2), month) || !Number(text.substr(8, 2), day)) {
    return std::nullopt;
  }
  WrittenAt at;
  at.year = year;
  at.month = month;
  at.day = day;
  // The offset was never set, so UnixSeconds counts the midnight as UTC. Dates such as 2023-02-29
  // are refused.
  if (year < 1900 || !Valid(at)) return std::nullopt;
  return UnixSeconds(at);
}

}  // namespace rfc
