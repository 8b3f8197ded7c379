// Framed boxes over the text screen: each one opened saves the whole screen
// and the output window, and closing it puts both back in one step.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/terminal/screen.h"

namespace config {

struct PopupLevel {
  std::uint8_t windowLeft = 1, windowRight = platform::kScreenColumns;
  std::uint8_t windowTop = 1, windowBottom = platform::kScreenRows;
  platform::ScreenCells savedScreen{};
  std::uint16_t savedBytes = 0;
};

inline constexpr std::uint8_t kPopupLevels = 8;

struct PopupState {
  bool colourScreen = true;
  std::uint16_t screenSegment = platform::kColourSegment;
  std::uint8_t popupDepth = 0;
  PopupLevel levels[kPopupLevels];  // levels[0] is level 1
};

extern PopupState Popups;

void InitPopups();
// On a monochrome screen only black, light grey and white are kept apart.
void SetTextColour(std::uint8_t colour);
void SetBackground(std::uint8_t colour);
// Double lines across, single lines down, relative to the output window.
void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
// Absolute corners; leaves the window set to the inside, cleared.
void OpenPopup(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
               std::uint8_t background, std::uint8_t textColour, std::uint8_t frameColour);
void ClosePopup();
// The box of OpenPopup without saving anything, relative to the current window.
void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
             std::uint8_t background, std::uint8_t textColour, std::uint8_t frameColour);

}  // namespace config
