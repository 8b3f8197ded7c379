#include "msgbase/fido/fido_records.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "support/text.h"

namespace msgbase::fido {

using support::Slice;

std::int32_t NumberOfName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  // Ten digits at most keep the value far inside 64 bits, so the range test below sees the true
  // number. Leading zeros are accepted: "0012.MSG" gives 12.
  if (stem.empty() || stem.size() > 10) return 0;
  std::int64_t value = 0;
  for (char ch : stem) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
  }
  return value >= 1 && value <= kHighestNumber ? static_cast<std::int32_t>(value) : 0;
}

std::uint16_t MonthNumber(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // The three characters are indexed directly below, so any other length has to leave here.
  if (text.size() != 3) return 0;
  const char upper[3] = {support::UpperChar(text[0]), support::UpperChar(text[1]), support::UpperChar(text[2])};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (std::memcmp(upper, kNames[i].data(), sizeof upper) == 0) return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

namespace {

// "DD Mon YY  " from the day and year texts (two characters each) and the month.
void PutDateWords(char* field, const char* day, std::uint16_t month, const char* year) {
  const std::string name = support::MonthAbbrev(month);
  field[0] = day[0];
  field[1] = day[1];
  field[2] = ' ';
  std::memcpy(field + 3, name.data(), 3);
  field[6] = ' ';
  field[7] = year[0];
  field[8] = year[1];
  field[9] = ' ';
  field[10] = ' ';
}

void PutTwoDigits(char* to, unsigned value) {
  // Only the last two digits are kept: 1995 becomes 95 and is written as '9' and '5'.
  value %= 100;
  to[0] = static_cast<char>('0' + value / 10);
  to[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Made for every save: the padded text and the field in place, one string.
std::string DateFieldText(std::string_view dateText) {
  char date[8];
  std::memset(date, ' ', sizeof date);
  // At most eight characters are taken; a shorter text leaves blanks, so the fixed positions below
  // can always be read.
  std::memcpy(date, dateText.data(), std::min(dateText.size(), sizeof date));
  const auto month = static_cast<std::uint16_t>(support::TextToNumber(std::string_view(date, 2)));
  std::string field(kDateWords, ' ');
  // For "03-05-95" the day "05" is at 3 and the year "95" at 6, which gives "05 Mar 95  ".
  PutDateWords(field.data(), date + 3, month, date + 6);
  return field;
}

void NewDateField(const support::CalendarTime& t, char* field, std::string& dateText, std::string& timeText) {
  char day[2], year[2];
  PutTwoDigits(day, t.day);
  PutTwoDigits(year, t.year);
  PutDateWords(field, day, t.month, year);
  char* time = field + kDateWords;
  PutTwoDigits(time, t.hour);
  time[2] = ':';
  PutTwoDigits(time + 3, t.minute);
  // Four bytes, so the literal's NUL goes along: 11 date characters, 5 of time and these 4 fill
  // the 20-byte field exactly.
  std::memcpy(time + 5, ":00", 4);
  char date[8];
  PutTwoDigits(date, t.month);
  date[2] = '-';
  std::memcpy(date + 3, day, 2);
  date[5] = '-';
  std::memcpy(date + 6, year, 2);
  dateText.assign(date, sizeof date);
  timeText.assign(time, 5);
}

// An empty field is no date: padded with blanks it would pass for the
// first form and give the time "00000".
bool ParseDateField(std::string_view field, std::string& dateText, std::string& timeText) {
  if (field.empty()) return false;
  // Read for every message: the field padded with blanks and the two texts
  // made in place, with no string on the way.
  char raw[kDateFieldSize];
  std::memset(raw, ' ', sizeof raw);
  std::memcpy(raw, field.data(), std::min(field.size(), sizeof raw));
  char date[8];
  char time[5];
  auto take = [&raw](char* to, std::size_t from, std::size_t count) { std::memcpy(to, raw + from, count); };
  auto month = [&raw](char* to, std::size_t from) {
    const std::uint16_t number = MonthNumber(std::string_view(raw + from, 3));
    to[0] = static_cast<char>('0' + number / 10);
    to[1] = static_cast<char>('0' + number % 10);
  };
  if (raw[2] == ' ') {
    // The time may follow the year after one blank or two: a blank at 10 means that it starts at
    // 11.
    take(time, raw[10] == ' ' ? 11 : 10, 5);
    month(date, 3);
    date[2] = '-';
    take(date + 3, 0, 2);
    date[5] = '-';
    take(date + 6, 7, 2);
  } else if (raw[3] == ' ') {
    take(time, 14, 5);
    month(date, 7);
    date[2] = '-';
    take(date + 3, 4, 2);
    date[5] = '-';
    take(date + 6, 11, 2);
  } else if (raw[2] == '-') {
    take(time, 11, 5);
    // Day and month change places, each taking its dash along: "05-03-1995" gives "03-", then
    // "05-", then "95" from position 8.
    take(date, 3, 3);
    take(date + 3, 0, 3);
    take(date + 6, 8, 2);
  } else {
    return false;
  }
  // A day padded with a blank, as in "Sun  5 Mar 95 14:30", becomes "05" here.
  for (char& ch : date) ch = ch == ' ' ? '0' : ch;
  for (char& ch : time) ch = ch == ' ' ? '0' : ch;
  dateText.assign(date, sizeof date);
  timeText.assign(time, sizeof time);
  return true;
}

namespace {

// The zone is what stands before the colon: "2:5020/1" gives 2.
std::uint16_t ZoneOf(const std::string& word) {
  const std::string zone = Slice(word, 0, word.find(':'));
  return static_cast<std::uint16_t>(support::TextToNumber(support::TrimBoth(zone, ' ')));
}

// The control word: the line's first four characters, in any case.
bool KeywordIs(std::string_view line, std::string_view word) {
  return support::SameTextAnyCase(line.substr(0, 4), word);
}

}  // namespace

void ParseIntlLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from, ZoneClues& clues) {
  if (!KeywordIs(line, "INTL")) return;
  to.zone = ZoneOf(support::NthToken(line, 2));
  from.zone = ZoneOf(support::NthToken(line, 3));
  clues.intl = true;
}

void ParsePointLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from) {
  const bool toPoint = KeywordIs(line, "TOPT");
  if (!toPoint && !KeywordIs(line, "FMPT")) return;
  std::int32_t point = 0;
  if (!support::ParseNumber(support::TrimBoth(support::NthToken(line, 2), ' '), point)) return;
  // Checked before the cast, which would turn 70000 into 4464; a rejected point leaves the address
  // as it was.
  if (point < 0 || point > 0xFFFF) return;
  (toPoint ? to : from).point = static_cast<std::uint16_t>(point);
}

// The word as other writers spell it; the address is its first word, and
// only a whole FidoNet address (zone:net/node, maybe .point and @domain)
// counts: a gateway's MSGID holds none.
void ParseMsgIdLine(std::string_view line, ZoneClues& clues) {
  constexpr std::string_view kWord = "MSGID:";
  if (clues.msgid || line.substr(0, kWord.size()) != kWord) return;
  line.remove_prefix(kWord.size());
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return;
  line.remove_prefix(start);
  const std::string_view word = line.substr(0, line.find_first_of(" \t"));
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos || word.find('/') < colon) return;
  support::NodeAddress address;
  if (!support::ParseAddress(word, {}, address) || address.zone == 0) return;
  clues.msgid = true;
  clues.msgidAddress = address;
}

void ParseControlLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from, ZoneClues& clues) {
  if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
  if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
  // Only INTL, TOPT, FMPT and MSGID tell addresses: the other control lines
  // of every message (PID, PATH, ...) stop at their first letter.
  const char first = line.empty() ? '\0' : support::UpperChar(line.front());
  if (first == 'M') {
    ParseMsgIdLine(line, clues);
    return;
  }
  if (first != 'I' && first != 'T' && first != 'F') return;
  ParseIntlLine(line, to, from, clues);
  ParsePointLine(line, to, from);
}

namespace {

bool IsAddress(const support::NodeAddress& address) { return address.net != 0 || address.node != 0; }

}  // namespace

void SettleZones(support::NodeAddress& to, support::NodeAddress& from, const ZoneClues& clues,
                 std::uint16_t defaultZone) {
  if (clues.intl) return;
  const support::NodeAddress& made = clues.msgidAddress;
  if (!IsAddress(from)) {
    from.zone = 0;
  } else if (clues.msgid && made.net == from.net && made.node == from.node) {
    from.zone = made.zone;
  } else {
    from.zone = defaultZone;
  }
  to.zone = !IsAddress(to) ? 0 : from.zone != 0 ? from.zone : defaultZone;
}

}  // namespace msgbase::fido
