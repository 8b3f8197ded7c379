/*
 * Draws framed, shadowed boxes on the text screen and keeps a stack of saved screens so that
 * nested ones can be removed in reverse order. The global Popups holds that stack and the kind of
 * screen, and InitPopups has to fill it before anything else here is used. OpenPopup saves screen
 * and window, draws, and leaves the window on the inside of the box; ClosePopup undoes the latest
 * one. DrawBox shares the drawing but saves nothing, so ClosePopup can not take it away.
 */
#include "config/popup.h"

#include <algorithm>
#include <cstring>

namespace config {

PopupState Popups;

namespace {

constexpr std::uint8_t kHorizontal = 205;
constexpr std::uint8_t kVertical = 179;
constexpr std::uint8_t kTopLeft = 213;
constexpr std::uint8_t kTopRight = 184;
constexpr std::uint8_t kBottomLeft = 212;
constexpr std::uint8_t kBottomRight = 190;

constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kWhite = 15;

void WriteTitle(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::string_view title) {
  // Centres the title on the top line: 32 characters between columns 5 and 75 start at 5 + 35 - 16
  // = 24. It overwrites the frame, so the frame must be drawn first.
  int column = x1 + (x2 - x1) / 2 - static_cast<int>(title.size()) / 2;
  for (std::size_t i = 0; i < title.size(); ++i) {
    platform::PutCharInWindow(column + static_cast<int>(i), y1, static_cast<std::uint8_t>(title[i]));
  }
}

void DrawShadow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  // Needs one free column and row beyond the box: corners 5,5 and 75,23 put the shadow in column
  // 76 and row 24. The blanks show as a shadow only because the caller has set a black background.
  for (int row = y1 + 1; row <= y2 + 1; ++row) platform::PutCharInWindow(x2 + 1, row, ' ');
  for (int column = x1 + 1; column <= x2 + 1; ++column) platform::PutCharInWindow(column, y2 + 1, ' ');
}

// Steps 3 to 6 of opening a box: frame, title, shadow, cleared inside.
void DrawBoxInWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
                     std::uint8_t background, std::uint8_t textColour, std::uint8_t frameColour) {
  SetBackground(background);
  SetTextColour(frameColour);
  DrawFrame(x1, y1, x2, y2);
  WriteTitle(x1, y1, x2, title);
  SetBackground(kBlack);
  DrawShadow(x1, y1, x2, y2);
  platform::WindowRect outer = platform::CurrentWindow();
  // Moves the window inside the frame: in a full-screen window, corners 5,5 and 75,23 give 6,6 to
  // 74,22. The background is set again before ClrScr, which fills the inside with it.
  platform::SetWindow(outer.left + x1, outer.top + y1, outer.left + x2 - 2, outer.top + y2 - 2);
  SetBackground(background);
  SetTextColour(textColour);
  platform::ClrScr();
}

}  // namespace

void InitPopups() {
  std::uint8_t mode = platform::CurrentTextMode();
  // Any mode other than the colour and monochrome ones counts as without colour but still uses the
  // colour segment.
  Popups.colourScreen = mode == platform::kColourTextMode;
  Popups.screenSegment = mode == platform::kMonoTextMode ? platform::kMonoSegment : platform::kColourSegment;
  Popups.popupDepth = 0;
}

void SetTextColour(std::uint8_t colour) {
  if (Popups.colourScreen) {
    platform::TextColor(colour);
  } else if (colour == kBlack || colour == kLightGrey) {
    platform::TextColor(colour);
  } else if (colour >= 11 && colour <= 15) {
    platform::TextColor(kWhite);
  }
}

void SetBackground(std::uint8_t colour) {
  if (Popups.colourScreen) {
    platform::TextBackground(colour);
  } else if (colour <= 6) {
    platform::TextBackground(kBlack);
  } else if (colour == kLightGrey) {
    platform::TextBackground(kLightGrey);
  }
}

void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  for (int column = x1; column <= x2; ++column) {
    platform::PutCharInWindow(column, y1, kHorizontal);
    platform::PutCharInWindow(column, y2, kHorizontal);
  }
  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    platform::PutCharInWindow(x1, row, kVertical);
    platform::PutCharInWindow(x2, row, kVertical);
  }
  // Last, because the horizontal lines also run through the corner cells.
  platform::PutCharInWindow(x1, y1, kTopLeft);
  platform::PutCharInWindow(x2, y1, kTopRight);
  platform::PutCharInWindow(x1, y2, kBottomLeft);
  platform::PutCharInWindow(x2, y2, kBottomRight);
}

void OpenPopup(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
               std::uint8_t background, std::uint8_t textColour, std::uint8_t frameColour) {
  // Deeper nesting than the stack holds is outside what callers may do;
  // the screen is still drawn, but nothing more is saved.
  if (Popups.popupDepth < kPopupLevels) {
    PopupLevel& level = Popups.levels[Popups.popupDepth];
    platform::WindowRect window = platform::CurrentWindow();
    level.windowLeft = static_cast<std::uint8_t>(window.left);
    level.windowRight = static_cast<std::uint8_t>(window.right);
    level.windowTop = static_cast<std::uint8_t>(window.top);
    level.windowBottom = static_cast<std::uint8_t>(window.bottom);
    const std::uint8_t* memory = platform::ScreenMemory(Popups.screenSegment);
    // Copied before anything is drawn, so the level holds the screen as it was underneath.
    if (memory != nullptr) std::memcpy(level.savedScreen.data(), memory, platform::kScreenBytes);
    level.savedBytes = static_cast<std::uint16_t>(platform::kScreenBytes);
    ++Popups.popupDepth;
  }
  platform::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  DrawBoxInWindow(x1, y1, x2, y2, title, background, textColour, frameColour);
}

void ClosePopup() {
  // A close without an open box does nothing.
  if (Popups.popupDepth == 0) return;
  PopupLevel& level = Popups.levels[Popups.popupDepth - 1];
  std::uint8_t* memory = platform::ScreenMemory(Popups.screenSegment);
  if (memory != nullptr) {
    std::memcpy(memory, level.savedScreen.data(), std::min<std::size_t>(level.savedBytes, platform::kScreenBytes));
  }
  // Colours are not restored, so the caller has to set its own before writing again.
  platform::SetWindow(level.windowLeft, level.windowTop, level.windowRight, level.windowBottom);
  --Popups.popupDepth;
}

void DrawBox(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::string_view title,
             std::uint8_t background, std::uint8_t textColour, std::uint8_t frameColour) {
  DrawBoxInWindow(x1, y1, x2, y2, title, background, textColour, frameColour);
}

}  // namespace config
