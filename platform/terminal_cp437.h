// Code page 437 and Unicode, for showing the text screen on a terminal.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

extern const std::array<char32_t, 256> kCp437ToUnicode;

// The code page character of a typed Unicode character of the upper half;
// false when the code page has none.
bool UnicodeToCp437(char32_t code, std::uint8_t& ch);

}  // namespace platform
