/*
 * Feeds queued keys to a program and records its screens. Show keeps only the latest picture, and
 * NextKey files a copy of it before answering, so both can be read back as text.
 */
#include "platform/terminal/screen_script_presenter.h"

namespace platform {
namespace {

constexpr std::uint8_t kEscape = 27;

std::string CellsText(const ScreenCells& cells, int column, int row, int length) {
  std::string text;
  // Stops at column 80 rather than run into the next row: 5 from column 78 gives 3 characters.
  for (int i = 0; i < length && column + i <= kScreenColumns; ++i) {
    // Row 2, column 3 is cell 82, its character at byte 164.
    std::size_t index =
        (static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1 + i)) * 2;
    text += static_cast<char>(cells[index]);
  }
  return text;
}

}  // namespace

void ScriptPresenter::Type(std::string_view text) {
  for (char ch : text) Key(static_cast<std::uint8_t>(ch));
}

void ScriptPresenter::Key(std::uint8_t code) { keys_.push_back(KeyStroke{false, code}); }

void ScriptPresenter::Extended(std::uint8_t scanCode) { keys_.push_back(KeyStroke{true, scanCode}); }

void ScriptPresenter::Show(const ScreenCells& cells, const CursorView& cursor) {
  shown_ = cells;
  cursor_ = cursor;
}

KeyStroke ScriptPresenter::NextKey() {
  // Comes before the empty check, so an Esc given past the script's end leaves a snapshot too.
  snapshots_.push_back(Snapshot{shown_, cursor_});
  if (keys_.empty()) {
    ranOut_ = true;
    return KeyStroke{false, kEscape};
  }
  KeyStroke key = keys_.front();
  keys_.pop_front();
  return key;
}

std::string ScriptPresenter::ShownText(int column, int row, int length) const {
  return CellsText(shown_, column, row, length);
}

std::string ScriptPresenter::Snapshot::Text(int column, int row, int length) const {
  return CellsText(cells, column, row, length);
}

}  // namespace platform
