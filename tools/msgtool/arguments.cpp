/*
 * Checks option values as text, character by character, and words the reason when one is refused.
 * DecimalNumber hands the parser a validator, for which an empty string means accepted. CheckDate
 * and CheckTime put the format message in `problem` before testing anything, so it is filled even
 * on success and only the result tells.
 */
#include "tools/msgtool/arguments.h"

#include <array>

namespace msgtool {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The two digits at `at`, or -1.
int TwoDigits(const std::string& text, std::size_t at) {
  // Reads two characters without a bounds test: callers check the length first.
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return -1;
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// February has its leap length here; CheckDate shortens it for other years.
constexpr std::array<int, 12> kDaysInMonth{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

CLI::Validator DecimalNumber() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
        // Catches both "" and a lone "-". The size of the number is not checked here.
        if (text.size() == digits) return "'" + text + "' is no number";
        for (std::size_t i = digits; i < text.size(); ++i) {
          if (!IsDigit(text[i])) return "'" + text + "' is not a decimal number";
        }
        return {};
      },
      "NUMBER");
}

bool CheckDate(const std::string& text, std::string& problem) {
  problem = "--date is MM-DD-YY, not '" + text + "'";
  if (text.size() != 8 || text[2] != '-' || text[5] != '-') return false;
  const int month = TwoDigits(text, 0), day = TwoDigits(text, 3), year = TwoDigits(text, 6);
  if (month < 0 || day < 0 || year < 0) return false;
  if (month < 1 || month > 12) {
    problem = "--date '" + text + "': there is no month " + std::to_string(month);
    return false;
  }
  // Two digits of the year leave the century open; every year a multiple
  // of four has a 29 February in both.
  const int days = month == 2 && year % 4 != 0 ? 28 : kDaysInMonth[static_cast<std::size_t>(month - 1)];
  // "02-29-23" is refused, as 23 % 4 is 3 and leaves 28 days; "02-29-24" passes.
  if (day < 1 || day > days) {
    problem = "--date '" + text + "': month " + std::to_string(month) + " has no day " + std::to_string(day);
    return false;
  }
  return true;
}

bool CheckTime(const std::string& text, std::string& problem) {
  problem = "--time is HH:MM, not '" + text + "'";
  if (text.size() != 5 || text[2] != ':') return false;
  const int hour = TwoDigits(text, 0), minute = TwoDigits(text, 3);
  if (hour < 0 || minute < 0) return false;
  // "23:59" is the last time accepted; "24:00" is refused.
  if (hour > 23 || minute > 59) {
    problem = "--time '" + text + "': hours go from 00 to 23 and minutes from 00 to 59";
    return false;
  }
  return true;
}

}  // namespace msgtool
