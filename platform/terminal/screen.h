// The 80 x 25 text screen: one buffer of character and attribute cells laid
// out as colour text memory (row-major, character byte then attribute byte),
// the Crt-style services on top of it, a positioned writer and the cursor
// shape. What the buffer holds reaches the user through a presenter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenBytes = kScreenColumns * kScreenRows * 2;

inline constexpr std::uint8_t kColourTextMode = 3;  // 80 columns, colour
inline constexpr std::uint8_t kMonoTextMode = 7;    // 80 columns, monochrome
inline constexpr std::uint16_t kColourSegment = 0xB800;
inline constexpr std::uint16_t kMonoSegment = 0xB000;

using ScreenCells = std::array<std::uint8_t, kScreenBytes>;

// Scan lines of the cursor; a start line with bit 5 set hides it.
struct CursorShape {
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool Hidden() const { return (start & 0x20) != 0 || start > end; }
};

struct CursorView {
  int column = 1;  // absolute, 1-based
  int row = 1;
  CursorShape shape;
};

// One key as the keyboard hands it over: a character, or an extended key
// (character 0 on DOS) with its scan code.
struct KeyStroke {
  bool extended = false;
  std::uint8_t code = 0;
};

// Shows the buffer and supplies keys.
class ScreenPresenter {
 public:
  virtual ~ScreenPresenter() = default;
  // The text mode the program starts in: 3 with colours, 7 without.
  virtual std::uint8_t StartMode() const = 0;
  virtual void Show(const ScreenCells& cells, const CursorView& cursor) = 0;
  virtual bool KeyWaiting() = 0;
  // Blocks until a key arrives.
  virtual KeyStroke NextKey() = 0;
};

// Installs the presenter (not owned) and resets the screen: the buffer is
// blank in attribute 07h, the window is the whole screen, the cursor at 1,1.
void AttachPresenter(ScreenPresenter* presenter);
ScreenPresenter* Presenter();

// Pushes the buffer and the cursor to the presenter.
void PresentScreen();

// The text screen memory at `segment`: the buffer when the segment is that of
// the current mode (B800h colour, B000h monochrome), otherwise nullptr.
std::uint8_t* ScreenMemory(std::uint16_t segment);
// The buffer itself, whatever the mode.
ScreenCells& ScreenBuffer();
std::uint8_t CellChar(int column, int row);       // absolute, 1-based
std::uint8_t CellAttribute(int column, int row);  // absolute, 1-based

// Crt-style services. Coordinates are relative to the window unless named absolute.
std::uint8_t CurrentTextMode();                            // LastMode
std::uint8_t NormalAttribute();                            // the attribute the screen had at start: 07h
void SetWindow(int left, int top, int right, int bottom);  // absolute; ignored when invalid
struct WindowRect {
  int left = 1, top = 1, right = kScreenColumns, bottom = kScreenRows;
};
WindowRect CurrentWindow();
void GotoXY(int column, int row);  // ignored outside the window
int WhereX();
int WhereY();
void TextColor(std::uint8_t colour);       // above 15: the low four bits, blinking
void TextBackground(std::uint8_t colour);  // the low three bits
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attribute);
void ClrScr();
void ClrEol();
// Characters 7, 8, 10 and 13 act as bell, backspace, line feed and carriage
// return; the rest are drawn. Output wraps and scrolls inside the window.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

// The positioned writer: text at an absolute position with an attribute,
// straight into the buffer, clipped at the end of the screen, cursor untouched.
void WriteAt(int column, int row, std::uint8_t attribute, std::string_view text);
// One character at a window position in the current attribute, without
// moving the cursor or scrolling.
void PutCharInWindow(int column, int row, std::uint8_t ch);

// The cursor-shape service.
void SetCursorShape(std::uint8_t start, std::uint8_t end);
CursorShape CurrentCursorShape();

}  // namespace platform
