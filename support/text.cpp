/*
 * Text helpers for names, numbers, fixed-size record fields and dates. Case folding covers A to Z
 * only, whatever the locale, and the functions work on their arguments alone, with no shared
 * state. The padding, number and month functions are the bricks of the date texts: DosDateText and
 * DosTimeText unpack a DOS stamp and join two-digit parts, while FormatCalendar writes its parts
 * over the placeholders of a template.
 */
#include "support/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace support {

namespace {

// Only the space counts: a tab beside a number makes ParseNumber refuse the text.
bool IsBlank(char ch) { return ch == ' '; }

bool IsTokenSeparator(char ch) { return ch == ' ' || ch == '\t' || ch == ';'; }

// The remainder comes first because PadLeft cuts at the right: 2024 must become "24", where
// padding alone would give "20".
std::string TwoDigits(unsigned value) { return PadLeft(NumberText(static_cast<std::int32_t>(value % 100)), '0', 2); }

// Writes `field` over `text` at `pos`, never past the end of `text`.
void Overwrite(std::string& text, std::size_t pos, std::string_view field) {
  for (std::size_t i = 0; i < field.size() && pos + i < text.size(); ++i) text[pos + i] = field[i];
}

}  // namespace

char LowerChar(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
char UpperChar(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UpperChar(ch);
  return out;
}

bool SameTextAnyCase(std::string_view a, std::string_view b) {
  // The length test also keeps b[i] within range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

void EnsureBackslash(std::string& text) {
  // Empty text stays empty: a lone separator would turn "no folder given" into the root.
  if (text.empty() || IsSeparator(text.back())) return;
  // A forward slash is added only when the text has one and no backslash: "/srv/msg" becomes
  // "/srv/msg/", while "MSG" and "a\b/c" get a backslash.
  bool hostStyle = text.find('/') != std::string::npos && text.find('\\') == std::string::npos;
  text.push_back(hostStyle ? '/' : '\\');
}

std::string WithBackslash(std::string_view text) {
  std::string out(text);
  EnsureBackslash(out);
  return out;
}

// Accepts blanks around an optional sign and decimal digits. On failure value is 0, never a
// partial number; a sign alone, or a blank after the sign, fails.
bool ParseNumber(std::string_view text, std::int32_t& value) {
  value = 0;
  std::size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  std::string_view s = text.substr(first, last - first);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  std::int64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    n = n * 10 + (ch - '0');
    // One above the largest value passes here because the sign is applied later: "-2147483648" is
    // accepted, and "2147483648" is refused below. Stopping at once also keeps n from overflowing
    // on a long run of digits.
    if (n > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
  }
  if (negative) n = -n;
  if (n > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(n);
  return true;
}

// Text that is no number gives 0, so a caller that must tell it from "0" needs ParseNumber.
std::int32_t TextToNumber(std::string_view text) {
  std::int32_t value = 0;
  return ParseNumber(text, value) ? value : 0;
}

std::string NumberText(std::int32_t value) { return std::to_string(value); }

std::string PadLeft(std::string_view text, char fill, std::size_t width) {
  // Text that is too long is cut to its first width characters, so the result has exactly that
  // width: "12345" at width 4 gives "1234".
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string PadRight(std::string_view text, char fill, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(text) + std::string(width - text.size(), fill);
}

std::string TrimLeading(std::string_view text, char ch) {
  std::size_t first = 0;
  while (first < text.size() && text[first] == ch) ++first;
  return std::string(text.substr(first));
}

std::string TrimTrailing(std::string_view text, char ch) {
  std::size_t last = text.size();
  while (last > 0 && text[last - 1] == ch) --last;
  return std::string(text.substr(0, last));
}

std::string TrimBoth(std::string_view text, char ch) { return TrimTrailing(TrimLeading(text, ch), ch); }

// Positions count from 1 and 0 means not found: the last dot of "a.b.c" is at 4.
std::size_t LastPos(char ch, std::string_view text) {
  std::size_t pos = text.rfind(ch);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

// Tokens count from 1; n = 0 or an n past the last token gives an empty string. Runs of separators
// count as one.
std::string NthToken(std::string_view text, std::size_t n) {
  std::size_t count = 0, i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsTokenSeparator(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size() && !IsTokenSeparator(text[i])) ++i;
    if (++count == n) {
      std::string token(text.substr(start, i - start));
      // A semicolon directly before a token stays with it: token 2 of "a;b" is ";b", but token 2
      // of "a; b" is "b".
      if (start > 0 && text[start - 1] == ';') token.insert(token.begin(), ';');
      return token;
    }
  }
  return {};
}

// Read for every header a reader lists: memchr, not a byte loop.
std::string TextFromField(const std::uint8_t* field, std::size_t size) {
  if (size == 0) return std::string();
  const void* end = std::memchr(field, 0, size);
  // A field filled to its last byte has no terminator, and then its whole size is the text.
  const std::size_t length =
      end != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - field) : size;
  return std::string(reinterpret_cast<const char*>(field), length);
}

void TextToField(std::string_view text, std::size_t size, std::uint8_t* field) {
  if (size == 0) return;
  // One byte is kept for the terminator: "HELLO" in a field of 4 is stored as "HEL" and a zero.
  // Bytes behind the terminator keep their old content, so clear the field first if that matters.
  std::size_t n = std::min(text.size(), size - 1);
  for (std::size_t i = 0; i < n; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
  field[n] = 0;
}

std::string MonthAbbrev(std::uint16_t month) {
  static constexpr std::array<const char*, 12> kNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Month 0 does occur, as in a packed DOS time of zero, and must not index the table.
  return month >= 1 && month <= 12 ? kNames[month - 1] : "???";
}

std::string DosDateText(std::uint32_t packed) {
  CalendarTime t = DosTimeToCalendar(packed);
  // Month, day, year; a packed value of zero reads "00-00-80".
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year);
}

std::string DosTimeText(std::uint32_t packed) {
  CalendarTime t = DosTimeToCalendar(packed);
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::string FormatCalendar(const CalendarTime& date, std::string_view templ) {
  const std::string upper = UpperText(templ);
  std::string year = PadLeft(NumberText(date.year), '0', 4);
  // Without YYYY the year shrinks to two digits, as four would run over the two characters behind
  // YY.
  if (upper.find("YYYY") == std::string::npos) year = year.substr(year.size() - 2);
  // MM is the month and II the minute; the hour is padded with a blank. "DD NNN YY HH:II" gives
  // "05 Mar 24  9:07" for 5 March 2024, 9:07.
  const std::pair<std::string_view, std::string> fields[] = {
      {"DD", PadLeft(NumberText(date.day), '0', 2)},
      {"YY", year},
      {"MM", PadLeft(NumberText(date.month), '0', 2)},
      {"HH", PadLeft(NumberText(date.hour), ' ', 2)},
      {"SS", PadLeft(NumberText(date.second), '0', 2)},
      {"II", PadLeft(NumberText(date.minute), '0', 2)},
      {"NNN", MonthAbbrev(date.month)},
  };
  std::string result(templ);
  for (const auto& [placeholder, text] : fields) {
    // The search runs in the upper-cased template, not in the result, so text already filled in is
    // not mistaken for a placeholder. Only the first occurrence of each is replaced.
    std::size_t pos = upper.find(placeholder);
    if (pos != std::string::npos) Overwrite(result, pos, text);
  }
  return result;
}

std::string Slice(std::string_view text, std::size_t from, std::size_t count) {
  // Offsets count from 0. A start past the end gives an empty string where substr would throw, and
  // a count that is too large is clipped.
  if (from >= text.size()) return {};
  return std::string(text.substr(from, count));
}

}  // namespace support
