#include "platform/terminal/screen.h"

#include "platform/terminal/keyboard.h"

namespace platform {
namespace {

constexpr std::uint8_t kNormalAttribute = 0x07;
constexpr std::uint8_t kBlinkBit = 0x80;

struct ScreenState {
  ScreenCells cells{};
  ScreenPresenter* presenter = nullptr;
  std::uint8_t mode = kColourTextMode;
  WindowRect window;
  int column = 1;  // absolute cursor position
  int row = 1;
  std::uint8_t attribute = kNormalAttribute;
  CursorShape shape;
};

ScreenState& State() {
  static ScreenState state;
  return state;
}

std::size_t CellIndex(int column, int row) {
  return (static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1)) * 2;
}

bool OnScreen(int column, int row) { return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows; }

void PutCell(int column, int row, std::uint8_t ch, std::uint8_t attribute) {
  std::size_t index = CellIndex(column, row);
  State().cells[index] = ch;
  State().cells[index + 1] = attribute;
}

void BlankRows(int fromRow, int toRow, std::uint8_t attribute) {
  const WindowRect& w = State().window;
  for (int row = fromRow; row <= toRow; ++row) {
    for (int column = w.left; column <= w.right; ++column) PutCell(column, row, ' ', attribute);
  }
}

void ScrollWindowUp() {
  ScreenState& state = State();
  const WindowRect& w = state.window;
  for (int row = w.top; row < w.bottom; ++row) {
    for (int column = w.left; column <= w.right; ++column) {
      std::size_t to = CellIndex(column, row);
      std::size_t from = CellIndex(column, row + 1);
      state.cells[to] = state.cells[from];
      state.cells[to + 1] = state.cells[from + 1];
    }
  }
  BlankRows(w.bottom, w.bottom, state.attribute);
}

void LineFeed() {
  ScreenState& state = State();
  if (state.row < state.window.bottom) {
    ++state.row;
  } else {
    ScrollWindowUp();
  }
}

void OutputChar(std::uint8_t ch) {
  ScreenState& state = State();
  switch (ch) {
    case 7:
      return;
    case 8:
      if (state.column > state.window.left) --state.column;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      state.column = state.window.left;
      return;
    default:
      break;
  }
  PutCell(state.column, state.row, ch, state.attribute);
  if (state.column < state.window.right) {
    ++state.column;
  } else {
    state.column = state.window.left;
    LineFeed();
  }
}

}  // namespace

void AttachPresenter(ScreenPresenter* presenter) {
  ScreenState& state = State();
  state = ScreenState{};
  state.presenter = presenter;
  ResetKeyboard();
  state.mode = presenter != nullptr ? presenter->StartMode() : kColourTextMode;
  for (std::size_t i = 0; i < kScreenBytes; i += 2) {
    state.cells[i] = ' ';
    state.cells[i + 1] = kNormalAttribute;
  }
}

ScreenPresenter* Presenter() { return State().presenter; }

void PresentScreen() {
  ScreenState& state = State();
  if (state.presenter == nullptr) return;
  state.presenter->Show(state.cells, CursorView{state.column, state.row, state.shape});
}

std::uint8_t* ScreenMemory(std::uint16_t segment) {
  std::uint16_t own = State().mode == kMonoTextMode ? kMonoSegment : kColourSegment;
  return segment == own ? State().cells.data() : nullptr;
}

ScreenCells& ScreenBuffer() { return State().cells; }

std::uint8_t CellChar(int column, int row) { return OnScreen(column, row) ? State().cells[CellIndex(column, row)] : 0; }

std::uint8_t CellAttribute(int column, int row) {
  return OnScreen(column, row) ? State().cells[CellIndex(column, row) + 1] : 0;
}

std::uint8_t CurrentTextMode() { return State().mode; }

std::uint8_t NormalAttribute() { return kNormalAttribute; }

void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right || top > bottom) {
    return;
  }
  ScreenState& state = State();
  state.window = WindowRect{left, top, right, bottom};
  state.column = left;
  state.row = top;
}

WindowRect CurrentWindow() { return State().window; }

void GotoXY(int column, int row) {
  ScreenState& state = State();
  int x = state.window.left + column - 1;
  int y = state.window.top + row - 1;
  if (column < 1 || row < 1 || x > state.window.right || y > state.window.bottom) return;
  state.column = x;
  state.row = y;
}

int WhereX() { return State().column - State().window.left + 1; }

int WhereY() { return State().row - State().window.top + 1; }

void TextColor(std::uint8_t colour) {
  if (colour > 15) colour = static_cast<std::uint8_t>((colour & 0x0F) | kBlinkBit);
  ScreenState& state = State();
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x70) | colour);
}

void TextBackground(std::uint8_t colour) {
  ScreenState& state = State();
  state.attribute = static_cast<std::uint8_t>((state.attribute & 0x8F) | ((colour & 0x07) << 4));
}

std::uint8_t TextAttr() { return State().attribute; }

void SetTextAttr(std::uint8_t attribute) { State().attribute = attribute; }

void ClrScr() {
  ScreenState& state = State();
  BlankRows(state.window.top, state.window.bottom, state.attribute);
  state.column = state.window.left;
  state.row = state.window.top;
}

void ClrEol() {
  ScreenState& state = State();
  for (int column = state.column; column <= state.window.right; ++column) {
    PutCell(column, state.row, ' ', state.attribute);
  }
}

void Write(std::string_view text) {
  for (char ch : text) OutputChar(static_cast<std::uint8_t>(ch));
}

void WriteLn(std::string_view text) {
  Write(text);
  OutputChar(13);
  OutputChar(10);
}

void WriteAt(int column, int row, std::uint8_t attribute, std::string_view text) {
  if (!OnScreen(column, row)) return;
  for (char ch : text) {
    PutCell(column, row, static_cast<std::uint8_t>(ch), attribute);
    if (++column > kScreenColumns) {
      column = 1;
      if (++row > kScreenRows) return;
    }
  }
}

void PutCharInWindow(int column, int row, std::uint8_t ch) {
  ScreenState& state = State();
  int x = state.window.left + column - 1;
  int y = state.window.top + row - 1;
  if (column < 1 || row < 1 || x > state.window.right || y > state.window.bottom) return;
  PutCell(x, y, ch, state.attribute);
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) { State().shape = CursorShape{start, end}; }

CursorShape CurrentCursorShape() { return State().shape; }

}  // namespace platform
