// A presenter without a terminal: keys come from a script, and what was
// shown can be read cell by cell. For tests of the screens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/screen.h"

namespace platform {

class ScriptPresenter final : public ScreenPresenter {
 public:
  explicit ScriptPresenter(std::uint8_t mode = kColourTextMode) : mode_(mode) {}

  // Queues plain characters, one key each.
  void Type(std::string_view text);
  void Key(std::uint8_t code);
  void Extended(std::uint8_t scanCode);

  std::uint8_t StartMode() const override { return mode_; }
  void Show(const ScreenCells& cells, const CursorView& cursor) override;
  bool KeyWaiting() override { return !keys_.empty(); }
  // When the script has run out, answers Esc and remembers that it did.
  KeyStroke NextKey() override;

  bool RanOut() const { return ranOut_; }
  std::size_t KeysLeft() const { return keys_.size(); }
  // The screen as last shown, and the cursor then.
  const ScreenCells& Shown() const { return shown_; }
  const CursorView& ShownCursor() const { return cursor_; }
  // `length` characters of the shown row from an absolute column.
  std::string ShownText(int column, int row, int length) const;
  // What was on screen when key number n (from 0) was taken.
  struct Snapshot {
    ScreenCells cells{};
    CursorView cursor;
    std::string Text(int column, int row, int length) const;
  };
  const std::vector<Snapshot>& Snapshots() const { return snapshots_; }

 private:
  std::uint8_t mode_;
  std::deque<KeyStroke> keys_;
  ScreenCells shown_{};
  CursorView cursor_;
  bool ranOut_ = false;
  std::vector<Snapshot> snapshots_;
};

}  // namespace platform
