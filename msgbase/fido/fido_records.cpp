#include "msgbase/fido/fido_records.h"

#include <array>

#include "support/text.h"

namespace msgbase::fido {

using support::Slice;

std::int32_t NumberOfName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  if (stem.empty() || stem.size() > 10) return 0;
  std::int64_t value = 0;
  for (char ch : stem) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + (ch - '0');
  }
  return value >= 1 && value <= kHighestNumber ? static_cast<std::int32_t>(value) : 0;
}

std::uint16_t MonthNumber(std::string_view text) {
  static constexpr std::array<const char*, 12> kNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::string upper = support::UpperText(text);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (upper == kNames[i]) return static_cast<std::uint16_t>(i + 1);
  }
  return 0;
}

std::string DateFieldText(std::string_view dateText) {
  const std::string date = support::PadRight(Slice(dateText, 0, 8), ' ', 8);
  const auto month = static_cast<std::uint16_t>(support::TextToNumber(Slice(date, 0, 2)));
  return Slice(date, 3, 2) + " " + support::MonthAbbrev(month) + " " + Slice(date, 6, 2) + "  ";
}

namespace {

std::string MonthDigits(std::string_view name) {
  return support::PadLeft(support::NumberText(MonthNumber(name)), '0', 2);
}

std::string BlanksToZeros(std::string text) {
  for (char& ch : text) {
    if (ch == ' ') ch = '0';
  }
  return text;
}

}  // namespace

// An empty field is no date: padded with blanks it would pass for the
// first form and give the time "00000".
bool ParseDateField(std::string_view field, std::string& dateText, std::string& timeText) {
  if (field.empty()) return false;
  const std::string raw = support::PadRight(Slice(field, 0, kDateFieldSize), ' ', kDateFieldSize);
  std::string date, time;
  if (raw[2] == ' ') {
    time = raw[10] == ' ' ? Slice(raw, 11, 5) : Slice(raw, 10, 5);
    date = MonthDigits(Slice(raw, 3, 3)) + "-" + Slice(raw, 0, 2) + "-" + Slice(raw, 7, 2);
  } else if (raw[3] == ' ') {
    time = Slice(raw, 14, 5);
    date = MonthDigits(Slice(raw, 7, 3)) + "-" + Slice(raw, 4, 2) + "-" + Slice(raw, 11, 2);
  } else if (raw[2] == '-') {
    time = Slice(raw, 11, 5);
    date = Slice(raw, 3, 3) + Slice(raw, 0, 3) + Slice(raw, 8, 2);
  } else {
    return false;
  }
  dateText = BlanksToZeros(date);
  timeText = BlanksToZeros(time);
  return dateText.size() == 8 && timeText.size() == 5;
}

namespace {

std::uint16_t ZoneOf(const std::string& word) {
  const std::string zone = Slice(word, 0, word.find(':'));
  return static_cast<std::uint16_t>(support::TextToNumber(support::TrimBoth(zone, ' ')));
}

std::string Keyword(std::string_view line) { return support::UpperText(Slice(line, 0, 4)); }

}  // namespace

void ParseIntlLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from) {
  if (Keyword(line) != "INTL") return;
  to.zone = ZoneOf(support::NthToken(line, 2));
  from.zone = ZoneOf(support::NthToken(line, 3));
}

void ParsePointLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from) {
  const std::string word = Keyword(line);
  if (word != "TOPT" && word != "FMPT") return;
  std::int32_t point = 0;
  if (!support::ParseNumber(support::TrimBoth(support::NthToken(line, 2), ' '), point)) return;
  if (point < 0 || point > 0xFFFF) return;
  (word == "TOPT" ? to : from).point = static_cast<std::uint16_t>(point);
}

void ParseControlLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from) {
  if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
  if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
  ParseIntlLine(line, to, from);
  ParsePointLine(line, to, from);
}

}  // namespace msgbase::fido
