// The configuration editor: start screen, creation of a missing or damaged
// TALLIMO.CFG, the one-screen form, the save question and the closing box.
#pragma once

#include <cstdint>

namespace config {

inline constexpr std::uint16_t kLastField = 12;

// The entry after `fieldIndex` for a navigation code; above kLastField ends the form.
std::uint16_t Navigate(std::uint16_t fieldIndex, std::uint8_t navCode);

// The whole program. It ends through the run-time exit with code 0 (or a
// run-time error), never by returning.
[[noreturn]] void RunEditor();

}  // namespace config
