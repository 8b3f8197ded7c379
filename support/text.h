// Small text routines shared by the back-ends. Texts are byte strings of the
// DOS code page, at most 255 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/dates.h"

namespace support {

inline constexpr std::size_t kMaxText = 255;

char LowerChar(char ch);
char UpperChar(char ch);
std::string UpperText(std::string_view text);
// Equal once both are in upper case (ASCII letters only, as UpperText).
bool SameTextAnyCase(std::string_view a, std::string_view b);
// Both separators count: a text ending in '/' or '\' is left alone; the
// separator appended is '/' when the text holds '/' and no '\', else '\'.
void EnsureBackslash(std::string& text);
std::string WithBackslash(std::string_view text);
bool IsSeparator(char ch);
std::int32_t TextToNumber(std::string_view text);
// Like TextToNumber, but says whether the text was a valid number.
bool ParseNumber(std::string_view text, std::int32_t& value);
std::string NumberText(std::int32_t value);
std::string PadLeft(std::string_view text, char fill, std::size_t width);
std::string PadRight(std::string_view text, char fill, std::size_t width);
std::string TrimLeading(std::string_view text, char ch);
std::string TrimTrailing(std::string_view text, char ch);
std::string TrimBoth(std::string_view text, char ch);
// The characters from 0-based `from`, at most `count`; empty past the end.
std::string Slice(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos);
std::size_t LastPos(char ch, std::string_view text);  // from 1; 0 when absent
std::string NthToken(std::string_view text, std::size_t n);
std::string TextFromField(const std::uint8_t* field, std::size_t size);
void TextToField(std::string_view text, std::size_t size, std::uint8_t* field);
std::string MonthAbbrev(std::uint16_t month);
std::string DosDateText(std::uint32_t packed);
std::string DosTimeText(std::uint32_t packed);
std::string FormatCalendar(const CalendarTime& date, std::string_view templ);

}  // namespace support
