// The text screen on a real terminal, through ncursesw: code page 437 as
// Unicode (in other locales lines and blocks from the terminal's alternate
// character set, the rest as ASCII), the sixteen text colours on eight
// backgrounds, blink, the cursor shapes, and the keys as DOS codes. The terminal is put back on every way
// out; the final screen is then left on it, as a DOS program leaves its last
// screen behind.
//
// The 80 x 25 screen stands in the middle of a larger terminal. On one of 24
// rows (the default of most terminal programs) its bottom row is left off:
// the programs put nothing there but the background and the cursor at the
// very end, which then stands on row 24.
#pragma once

#include <deque>
#include <string>

#include "platform/terminal/screen.h"
#include "platform/terminal/terminal_caps.h"
#include "platform/terminal/terminal_keys.h"

namespace platform {

// The fewest rows the screen is shown in.
inline constexpr int kLeastTerminalRows = kScreenRows - 1;

// Where the screen goes on a terminal of `columns` x `rows`: the terminal's
// row and column (from 0) of its top left cell, and how many of its rows show.
struct ScreenPlacement {
  int top = 0;
  int left = 0;
  int rows = kScreenRows;
};
ScreenPlacement PlaceScreen(int columns, int rows);

class TerminalPresenter final : public ScreenPresenter {
 public:
  TerminalPresenter() = default;
  ~TerminalPresenter() override;
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  // Takes over the terminal. False, with one line saying why, when there is
  // no terminal, one that cannot place the cursor (TERM=dumb) or cannot be
  // driven, or one smaller than 80 x 24; the terminal is then untouched.
  bool Start(std::string& problem);
  // Gives the terminal back and leaves the last screen on it. Safe to call
  // more than once.
  void Restore();

  std::uint8_t StartMode() const override { return mode_; }
  void Show(const ScreenCells& cells, const CursorView& cursor) override;
  bool KeyWaiting() override;
  // Blocks in the kernel until a key, a resize or an ending signal arrives.
  // After SIGINT, SIGTERM or SIGHUP (or a terminal that went away) the
  // terminal is restored and the signal ends the process.
  KeyStroke NextKey() override;

 private:
  // `readSomething`: input was there, whether or not it made a key.
  bool TakeKey(KeyStroke& key, bool& readSomething);
  // The key an Esc character makes with what follows it; false for none.
  bool TakeEscape(KeyStroke& key);
  // One unit of input, what was put back first; false when none is there
  // (after waiting up to `waitMs` for one).
  bool ReadInput(TerminalInput& unit, int waitMs = 0);
  void Redraw();
  [[noreturn]] void EndOnSignal(int signal);

  bool started_ = false;
  std::uint8_t mode_ = kColourTextMode;
  bool directBright_ = false;  // 16 colours of its own, else bright as bold
  bool utf8_ = true;           // the locale's characters; else ASCII and line drawing
  AltCharsetSequences altCharset_;
  std::deque<TerminalInput> putBack_;  // read behind a sequence, not yet taken
  ScreenPlacement placement_;
  ScreenCells last_{};
  CursorView lastCursor_;
  bool shown_ = false;
  int pendingKey_ = -1;  // one key read ahead by KeyWaiting
  bool pendingIsKeyCode_ = false;
  int emptyReads_ = 0;
};

}  // namespace platform
