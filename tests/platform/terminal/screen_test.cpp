/*
 * Drives the text screen and keyboard through a scripted presenter and reads results back from the
 * cell buffer, the cursor position or what the presenter was shown. The screen is state shared by
 * the whole process, so a presenter is attached before drawing and detached before it is
 * destroyed. Window tests write through the cursor and then check absolute screen cells, which
 * also shows what lies outside the window. The last test needs no screen and checks the code page
 * 437 table and its reverse lookup.
 */
#include "platform/terminal/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen_script_presenter.h"
#include "platform/terminal/terminal_cp437.h"

namespace {

// Reads absolute, 1-based screen positions whatever window is set, one code page byte for each
// cell.
std::string Row(int column, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(platform::CellChar(column + i, row));
  return text;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::AttachPresenter(&presenter); }
  void TearDown() override { platform::AttachPresenter(nullptr); }
  platform::ScriptPresenter presenter;
};

TEST_F(ScreenTest, BufferIsColourTextMemoryLayout) {
  platform::WriteAt(3, 2, 0x1E, "AB");
  const platform::ScreenCells& cells = platform::ScreenBuffer();
  // Each cell is a character byte followed by an attribute byte, 80 cells to a row. Positions
  // count from 1, so row 2, column 3 starts at byte 164.
  std::size_t at = (1 * 80 + 2) * 2;  // row 2, column 3
  EXPECT_EQ(cells[at], 'A');
  EXPECT_EQ(cells[at + 1], 0x1E);
  EXPECT_EQ(cells[at + 2], 'B');
  EXPECT_EQ(cells[at + 3], 0x1E);
  EXPECT_EQ(cells[0], ' ');
  EXPECT_EQ(cells[1], 0x07);
  EXPECT_EQ(platform::ScreenMemory(0xB800), cells.data());
  EXPECT_EQ(platform::ScreenMemory(0xB000), nullptr);
  EXPECT_EQ(platform::CurrentTextMode(), 3);
}

TEST_F(ScreenTest, WriteWrapsAndScrollsInsideTheWindow) {
  platform::WriteAt(1, 3, 0x07, "outside");
  platform::SetWindow(5, 3, 8, 4);  // 4 columns, 2 rows
  platform::SetTextAttr(0x1F);
  platform::ClrScr();
  // "abcd" fills row 3 and "efgh" row 4. The wrap after 'h' passes the last row, so "efgh" moves
  // up and the cursor waits on a blank second row.
  platform::Write("abcdefgh");  // fills both rows; the cursor wraps and scrolls
  EXPECT_EQ(Row(5, 3, 4), "efgh");
  EXPECT_EQ(Row(5, 4, 4), "    ");
  EXPECT_EQ(Row(1, 3, 4), "outs");  // left of the window untouched
  EXPECT_EQ(platform::WhereX(), 1);
  EXPECT_EQ(platform::WhereY(), 2);
  platform::Write("x\ry");
  EXPECT_EQ(Row(5, 4, 4), "y   ");
  // 'z' lands after 'y', then the line end scrolls the window, which carries "yz" to the top row.
  platform::WriteLn("z");
  EXPECT_EQ(Row(5, 3, 4), "yz  ");
  EXPECT_EQ(platform::CellAttribute(5, 4), 0x1F);
}

TEST_F(ScreenTest, GotoClearToEndOfLineAndBackspace) {
  platform::SetWindow(11, 5, 30, 10);
  platform::Write("0123456789");
  // Coordinates are relative to the window: column 4 is screen column 14, the cell holding '3', so
  // "012" survives the clearing.
  platform::GotoXY(4, 1);
  platform::ClrEol();
  EXPECT_EQ(Row(11, 5, 10), "012       ");
  platform::GotoXY(21, 1);  // outside the window: ignored
  EXPECT_EQ(platform::WhereX(), 4);
  // Backspace only moves the cursor, here from column 4 to 2, so 'Q' replaces '1' and '2' stays.
  platform::Write("\b\bQ");
  EXPECT_EQ(Row(11, 5, 4), "0Q2 ");
}

TEST_F(ScreenTest, ColoursAndBlink) {
  platform::SetTextAttr(0x07);
  platform::TextBackground(4);
  platform::TextColor(14);
  EXPECT_EQ(platform::TextAttr(), 0x4E);
  // 142 is 128 + 14: the 128 sets the blink bit, turning 0x4E into 0xCE.
  platform::TextColor(142);
  EXPECT_EQ(platform::TextAttr(), 0xCE);
  platform::TextColor(30);  // 16 and up: the same colour, blinking
  EXPECT_EQ(platform::TextAttr(), 0xCE);
  // Only the low three bits of a background count, so 9 becomes 1; blink and foreground are kept,
  // giving 0x9E.
  platform::TextBackground(9);
  EXPECT_EQ(platform::TextAttr(), 0x9E);
}

TEST_F(ScreenTest, ExtendedKeysArriveAsZeroThenScanCode) {
  presenter.Type("a");
  presenter.Extended(platform::scan::kF10);
  presenter.Key(13);
  EXPECT_TRUE(platform::KeyPressed());
  EXPECT_EQ(platform::ReadKey(), 'a');
  EXPECT_EQ(platform::ReadKey(), 0);
  // The scan code is still waiting after the zero, so a caller must read twice for an extended
  // key.
  EXPECT_TRUE(platform::KeyPressed());
  EXPECT_EQ(platform::ReadKey(), 68);
  EXPECT_EQ(platform::ReadKey(), 13);
  EXPECT_FALSE(platform::KeyPressed());
}

TEST_F(ScreenTest, ReadingAKeyShowsTheScreenFirst) {
  platform::WriteAt(1, 1, 0x07, "shown");
  platform::GotoXY(7, 3);
  presenter.Type("k");
  // Nothing else asks for a display update, so the text and cursor checked below reach the
  // presenter through this call.
  platform::ReadKey();
  EXPECT_EQ(presenter.ShownText(1, 1, 5), "shown");
  EXPECT_EQ(presenter.ShownCursor().column, 7);
  EXPECT_EQ(presenter.ShownCursor().row, 3);
}

TEST(MonoScreen, ModeSevenIsTheMonoSegment) {
  platform::ScriptPresenter presenter(platform::kMonoTextMode);
  platform::AttachPresenter(&presenter);
  EXPECT_EQ(platform::CurrentTextMode(), 7);
  EXPECT_EQ(platform::ScreenMemory(0xB000), platform::ScreenBuffer().data());
  EXPECT_EQ(platform::ScreenMemory(0xB800), nullptr);
  platform::AttachPresenter(nullptr);
}

TEST(CodePage437, GlyphsAndTypedCharacters) {
  EXPECT_EQ(platform::kCp437ToUnicode[176], U'\u2591');
  EXPECT_EQ(platform::kCp437ToUnicode[205], U'\u2550');
  EXPECT_EQ(platform::kCp437ToUnicode[179], U'\u2502');
  EXPECT_EQ(platform::kCp437ToUnicode[213], U'\u2552');
  EXPECT_EQ(platform::kCp437ToUnicode[184], U'\u2555');
  EXPECT_EQ(platform::kCp437ToUnicode[212], U'\u2558');
  EXPECT_EQ(platform::kCp437ToUnicode[190], U'\u255B');
  EXPECT_EQ(platform::kCp437ToUnicode[1], U'\u263A');
  EXPECT_EQ(platform::kCp437ToUnicode['A'], U'A');
  EXPECT_EQ(platform::kCp437ToUnicode[0x84], U'\u00E4');
  std::uint8_t ch = 0;
  EXPECT_TRUE(platform::UnicodeToCp437(U'\u00E4', ch));
  EXPECT_EQ(ch, 0x84);
  EXPECT_FALSE(platform::UnicodeToCp437(U'\u4E00', ch));
  // Every code has its own glyph above the control range.
  for (int a = 32; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) ASSERT_NE(platform::kCp437ToUnicode[a], platform::kCp437ToUnicode[b]) << a;
  }
}

}  // namespace
