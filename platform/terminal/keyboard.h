// The keyboard as a DOS program reads it: one character per read, an
// extended key as character 0 followed by its scan code on the next read.
#pragma once

#include <cstdint>

namespace platform {

// Scan codes of the extended keys the programs use.
namespace scan {
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
}  // namespace scan

// Whether a read would return at once.
bool KeyPressed();
// Shows the screen, then blocks until a key is there and returns it.
std::uint8_t ReadKey();
// Forgets a half-read extended key (a new presenter starts clean).
void ResetKeyboard();

}  // namespace platform
