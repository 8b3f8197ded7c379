// Code page 437 and Unicode, for showing the text screen on a terminal.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace platform
