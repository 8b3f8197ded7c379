/*
 * Drives the popup code against an in-memory text screen and reads back the cells, attributes,
 * current window and the global config::Popups record. A test first calls Start with a video mode,
 * then opens, draws or closes boxes, and compares the result with literal values or with a screen
 * copy taken earlier. Colour mode covers layout, nesting and restoring; monochrome mode covers the
 * other segment and the reduced colour mapping. Attributes pack the background in the high nibble
 * and the text colour in the low one.
 */
#include "config/popup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/terminal/screen.h"
#include "platform/terminal/screen_script_presenter.h"

namespace {

class PopupTest : public ::testing::Test {
 protected:
  // The presenter is attached before InitPopups because colourScreen and screenSegment are
  // expected to match the mode given here.
  void Start(std::uint8_t mode) {
    presenter = std::make_unique<platform::ScriptPresenter>(mode);
    platform::AttachPresenter(presenter.get());
    config::InitPopups();
  }
  // Runs before the fixture's members are destroyed, so the platform layer is not left pointing at
  // a freed presenter.
  void TearDown() override { platform::AttachPresenter(nullptr); }

  // Columns and rows are absolute screen positions, whatever window is set.
  static std::string Row(int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(platform::CellChar(column + i, row));
    return text;
  }
  static std::uint8_t Attr(int column, int row) { return platform::CellAttribute(column, row); }

  // Every cell a different character and attribute, so a lost cell shows.
  static void FillPattern() {
    platform::ScreenCells& cells = platform::ScreenBuffer();
    // 7 is odd, so the byte values repeat only after 256 bytes. The same column one row down is
    // 160 bytes further and differs by 1120 mod 256 = 96, so content restored a row off shows too.
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }

  std::unique_ptr<platform::ScriptPresenter> presenter;
};

TEST_F(PopupTest, ColourBoxFrameTitleShadowAndInside) {
  Start(platform::kColourTextMode);
  config::OpenPopup(10, 9, 65, 13, " Save ", 4, 14, 13);
  // Frame and title: light magenta on red.
  EXPECT_EQ(platform::CellChar(10, 9), 213);
  // Code page 437: the four corners join double horizontal lines (205) to single vertical ones
  // (179).
  EXPECT_EQ(platform::CellChar(65, 9), 184);
  EXPECT_EQ(platform::CellChar(10, 13), 212);
  EXPECT_EQ(platform::CellChar(65, 13), 190);
  EXPECT_EQ(platform::CellChar(11, 9), 205);
  EXPECT_EQ(platform::CellChar(40, 13), 205);
  EXPECT_EQ(platform::CellChar(10, 11), 179);
  EXPECT_EQ(platform::CellChar(65, 11), 179);
  EXPECT_EQ(Attr(10, 9), 0x4D);
  // Title from 10 + 55 div 2 - 6 div 2 = 34.
  EXPECT_EQ(Row(33, 9, 8), "\xCD Save \xCD");
  EXPECT_EQ(Attr(34, 9), 0x4D);
  // Shadow: black, one column right from row 10 and one row below from column 11.
  for (int row = 10; row <= 14; ++row) {
    EXPECT_EQ(platform::CellChar(66, row), ' ') << row;
    // The mask keeps the background bits only; the text colour under the shadow is left open.
    EXPECT_EQ(Attr(66, row) & 0x70, 0x00) << row;
  }
  EXPECT_EQ(Attr(11, 14) & 0x70, 0x00);
  EXPECT_EQ(Attr(10, 14), 0x07);  // not part of the shadow
  EXPECT_EQ(Attr(66, 9), 0x07);
  // Inside: the window, cleared in yellow on red.
  platform::WindowRect w = platform::CurrentWindow();
  // The window is the box less its frame: columns 10..65 give 11..64, rows 9..13 give 10..12.
  EXPECT_EQ(w.left, 11);
  EXPECT_EQ(w.right, 64);
  EXPECT_EQ(w.top, 10);
  EXPECT_EQ(w.bottom, 12);
  EXPECT_EQ(Attr(11, 10), 0x4E);
  EXPECT_EQ(Attr(64, 12), 0x4E);
  EXPECT_EQ(platform::TextAttr(), 0x4E);
  EXPECT_EQ(config::Popups.popupDepth, 1);
}

TEST_F(PopupTest, TwoBoxesClosedRestoreScreenAndWindowExactly) {
  Start(platform::kColourTextMode);
  FillPattern();
  // A window smaller than the screen, so that closing has to bring back this one and not just the
  // full screen.
  platform::SetWindow(3, 4, 70, 20);
  // A copy, not a reference, so later drawing leaves it untouched.
  platform::ScreenCells before = platform::ScreenBuffer();
  // These corners are absolute: the box reaches past the window set above, and its inside is still
  // 6..74 by 6..22. DrawBox, in contrast, counts from the window.
  config::OpenPopup(5, 5, 75, 23, " Main ", 1, 14, 14);
  platform::WriteLn("inside the first box");
  // Taken after the text is written, so closing the second box must bring back the first one's
  // contents as well as its frame.
  platform::ScreenCells firstOpen = platform::ScreenBuffer();
  config::OpenPopup(10, 9, 65, 13, " Question ", 2, 14, 13);
  platform::Write("inside the second");
  EXPECT_EQ(config::Popups.popupDepth, 2);

  config::ClosePopup();
  EXPECT_EQ(platform::ScreenBuffer(), firstOpen);
  platform::WindowRect inner = platform::CurrentWindow();
  EXPECT_EQ(inner.left, 6);
  EXPECT_EQ(inner.top, 6);
  EXPECT_EQ(inner.right, 74);
  EXPECT_EQ(inner.bottom, 22);

  config::ClosePopup();
  EXPECT_EQ(std::memcmp(platform::ScreenBuffer().data(), before.data(), platform::kScreenBytes), 0);
  platform::WindowRect outer = platform::CurrentWindow();
  EXPECT_EQ(outer.left, 3);
  EXPECT_EQ(outer.top, 4);
  EXPECT_EQ(outer.right, 70);
  EXPECT_EQ(outer.bottom, 20);
  EXPECT_EQ(config::Popups.popupDepth, 0);
  // 80 columns x 25 rows x 2 bytes; the size stays readable in the level after it is closed.
  EXPECT_EQ(config::Popups.levels[0].savedBytes, 4000);
}

TEST_F(PopupTest, ClosingWithNothingOpenChangesNothing) {
  Start(platform::kColourTextMode);
  FillPattern();
  platform::ScreenCells before = platform::ScreenBuffer();
  config::ClosePopup();
  EXPECT_EQ(platform::ScreenBuffer(), before);
  EXPECT_EQ(config::Popups.popupDepth, 0);
}

TEST_F(PopupTest, ClosingBoxTitleStartsInColumn28) {
  Start(platform::kColourTextMode);
  // The title is 19 long: 10 + 55 div 2 - 19 div 2 = 28, so it ends in column 46 and the frame
  // resumes at 47.
  config::DrawBox(10, 7, 65, 14, " Session Completed ", 4, 14, 14);
  EXPECT_EQ(platform::CellChar(27, 7), 205);
  EXPECT_EQ(Row(28, 7, 19), " Session Completed ");
  EXPECT_EQ(platform::CellChar(47, 7), 205);
  EXPECT_EQ(Attr(28, 7), 0x4E);
  // DrawBox saves nothing.
  EXPECT_EQ(config::Popups.popupDepth, 0);
}

TEST_F(PopupTest, DrawBoxIsRelativeToTheWindow) {
  Start(platform::kColourTextMode);
  platform::SetWindow(3, 2, 80, 25);
  // Window origin 3,2 moves column 10 to 3 + 10 - 1 = 12 and row 5 to 6.
  config::DrawBox(1, 1, 10, 5, "", 1, 14, 14);
  EXPECT_EQ(platform::CellChar(3, 2), 213);
  EXPECT_EQ(platform::CellChar(12, 6), 190);
  platform::WindowRect w = platform::CurrentWindow();
  EXPECT_EQ(w.left, 4);
  EXPECT_EQ(w.top, 3);
  EXPECT_EQ(w.right, 11);
  EXPECT_EQ(w.bottom, 5);
}

TEST_F(PopupTest, MonochromeBoxIsWhiteOnBlackFromTheMonoSegment) {
  Start(platform::kMonoTextMode);
  EXPECT_FALSE(config::Popups.colourScreen);
  EXPECT_EQ(config::Popups.screenSegment, 0xB000);
  // The colour segment is not the screen in mode 7.
  EXPECT_EQ(platform::ScreenMemory(0xB800), nullptr);
  FillPattern();
  platform::ScreenCells before = platform::ScreenBuffer();
  config::OpenPopup(10, 9, 65, 13, " Save ", 4, 14, 13);
  EXPECT_EQ(Attr(10, 9), 0x0F);   // frame 13 -> 15 on 4 -> 0
  EXPECT_EQ(Attr(11, 10), 0x0F);  // text 14 -> 15
  EXPECT_EQ(Attr(66, 10), 0x0F);  // shadow on black
  config::ClosePopup();
  EXPECT_EQ(platform::ScreenBuffer(), before);
}

struct MonoCase {
  bool text;  // SetTextColour, else SetBackground
  std::uint8_t request;
  // Attribute before the call. It differs from expected where the request is mapped and equals it
  // where the request is ignored.
  std::uint8_t start;
  std::uint8_t expected;
};

// PopupTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MonochromeMapping : public PopupTest, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(MonochromeMapping, MapsOrKeeps) {
  const MonoCase& c = GetParam();
  Start(platform::kMonoTextMode);
  platform::SetTextAttr(c.start);
  if (c.text) {
    config::SetTextColour(c.request);
  } else {
    config::SetBackground(c.request);
  }
  EXPECT_EQ(platform::TextAttr(), c.expected);
}

// Each call may touch only its own nibble: text 0 on 0x17 gives 0x10, background 7 on 0x0F gives
// 0x7F.
INSTANTIATE_TEST_SUITE_P(Table, MonochromeMapping,
                         ::testing::Values(MonoCase{true, 0, 0x17, 0x10}, MonoCase{true, 7, 0x10, 0x17},
                                           MonoCase{true, 11, 0x01, 0x0F}, MonoCase{true, 14, 0x01, 0x0F},
                                           MonoCase{true, 15, 0x01, 0x0F},
                                           MonoCase{true, 4, 0x07, 0x07},    // other colours leave it alone
                                           MonoCase{true, 142, 0x07, 0x07},  // blinking yellow too
                                           MonoCase{false, 4, 0x77, 0x07}, MonoCase{false, 6, 0x17, 0x07},
                                           MonoCase{false, 0, 0x70, 0x00}, MonoCase{false, 7, 0x0F, 0x7F},
                                           MonoCase{false, 8, 0x0F, 0x0F}));  // background 8 changes nothing

TEST_F(PopupTest, ColourScreenTakesColoursAsGiven) {
  Start(platform::kColourTextMode);
  platform::SetTextAttr(0x07);
  config::SetBackground(1);
  // 142 is 128 + 14; the blink bit joins background 1 as 128 + 16 + 14 = 0x9E.
  config::SetTextColour(142);
  EXPECT_EQ(platform::TextAttr(), 0x9E);  // blinking yellow on blue
}

}  // namespace
