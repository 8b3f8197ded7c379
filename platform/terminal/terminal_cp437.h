// Code page 437 and Unicode, for showing the text screen on a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

extern const std::array<char32_t, 256> kCp437ToUnicode;

// The code page character of a typed Unicode character of the upper half;
// false when the code page has none.
bool UnicodeToCp437(char32_t code, std::uint8_t& ch);

// How a code page character is shown where the locale cannot show Unicode:
// a line, corner, shade or block as a symbol of the terminal's alternate
// character set (its letter in the terminal description's acsc table), with
// `ascii` for a terminal that has no such symbol; anything else as the
// printable ASCII character closest to it.
struct NarrowGlyph {
  char ascii = ' ';
  char acs = 0;  // 0: no alternate character set symbol
};

NarrowGlyph Cp437NarrowGlyph(std::uint8_t ch);

// Appends a character of the Basic Multilingual Plane in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

// Code page text for a line of plain output: printable ASCII as it is, any
// other character as its glyph in UTF-8 (`utf8`) or as its ASCII stand-in,
// so no byte of it reaches a terminal as a control.
std::string Cp437ForOutput(std::string_view text, bool utf8);

}  // namespace platform
