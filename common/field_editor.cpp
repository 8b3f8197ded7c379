#include "common/field_editor.h"

#include <algorithm>
#include <array>

#include "common/keyboard_wait.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "support/text.h"

namespace common {
namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
constexpr int kMaxText = 255;

// A counted text as the editors work on it: positions from 1, and the bytes
// behind the length kept, so that shifting and lengthening behave as they
// always did on a counted string.
class LineText {
 public:
  explicit LineText(std::string_view text) {
    length_ = static_cast<int>(std::min<std::size_t>(text.size(), kMaxText));
    std::copy_n(text.begin(), length_, chars_.begin() + 1);
  }
  int Length() const { return length_; }
  void SetLength(int length) { length_ = std::clamp(length, 0, kMaxText); }
  char& At(int pos) { return chars_[static_cast<std::size_t>(std::clamp(pos, 1, kMaxText + 1))]; }
  std::string Text() const { return std::string(chars_.begin() + 1, chars_.begin() + 1 + length_); }
  std::string Slice(int from, int count) const {
    if (from > length_ || count <= 0) return {};
    return std::string(chars_.begin() + from, chars_.begin() + from + std::min(count, length_ - from + 1));
  }
  void Assign(std::string_view text) { *this = LineText(text); }
  // Removes the character at `pos`; the rest moves one to the left.
  void Remove(int pos) {
    if (pos < 1 || pos > length_) return;
    std::copy(chars_.begin() + pos + 1, chars_.begin() + length_ + 1, chars_.begin() + pos);
    --length_;
  }
  // Moves the characters from `pos` to `last` - 1 one place to the right.
  void ShiftRight(int pos, int last) {
    for (int i = std::min(last, kMaxText + 1) - 1; i >= pos; --i) At(i + 1) = At(i);
  }
  void StripTrailingSpaces() {
    while (length_ > 0 && chars_[static_cast<std::size_t>(length_)] == ' ') --length_;
  }
  void EnsureClosingSeparator() {
    if (length_ > 0 && IsPathSeparator(chars_[static_cast<std::size_t>(length_)])) return;
    if (length_ == kMaxText) return;  // a full counted text takes nothing more
    char separator = ClosingSeparator(Text());
    ++length_;
    chars_[static_cast<std::size_t>(length_)] = separator;
  }

 private:
  std::array<char, kMaxText + 2> chars_{};
  int length_ = 0;
};

struct Key {
  bool extended = false;
  std::uint8_t code = 0;
};

Key NextKey() {
  std::uint8_t ch = WaitKey();
  if (ch != 0) return Key{false, ch};
  return Key{true, WaitKey()};
}

bool IsPrintable(std::uint8_t ch) { return ch >= 32 && ch <= 126; }

// What the two editors share: the text, the cursor, the typing mode, and
// the field's place on screen.
class EditorState {
 public:
  EditorState(std::string_view initial)
      : text(initial),
        window_(platform::CurrentWindow()),
        column_(window_.left + platform::WhereX() - 1),
        row_(window_.top + platform::WhereY() - 1),
        attribute_(platform::TextAttr()) {
    SetTypingCursor();
  }

  LineText text;
  int pos = 1;
  bool insert = true;
  bool firstKey = true;

  void SetTypingCursor() const {
    if (insert) {
      platform::SetCursorShape(kInsertCursorStart, kInsertCursorEnd);
    } else {
      platform::SetCursorShape(kOverwriteCursorStart, kOverwriteCursorEnd);
    }
  }
  void ToggleInsert() {
    insert = !insert;
    SetTypingCursor();
  }
  // Writes at a cell of the field, counted from 0.
  void WriteCells(int cell, std::string_view cells) const {
    platform::WriteAt(column_ + cell, row_, attribute_, cells);
  }
  void FillCells(int count, char ch) const { WriteCells(0, std::string(static_cast<std::size_t>(count), ch)); }
  void PlaceCursor(int cell) const { platform::GotoXY(column_ + cell - window_.left + 1, row_ - window_.top + 1); }
  // The text of a first printable key replaces the old one.
  void ReplaceOnFirstKey(std::uint8_t ch) {
    if (!firstKey || !IsPrintable(ch)) return;
    text.Assign(" ");
    pos = 1;
  }
  // Puts `ch` at the cursor, shifting the rest up to `maxLength` in insert mode.
  void Enter(std::uint8_t ch, int maxLength) {
    if (insert) {
      text.ShiftRight(pos, maxLength);
      if (text.Length() < maxLength) text.SetLength(text.Length() + 1);
    } else if (pos > text.Length()) {
      text.SetLength(pos);
    }
    text.At(pos) = static_cast<char>(ch);
  }

 private:
  platform::WindowRect window_;
  int column_;
  int row_;
  std::uint8_t attribute_;
};

// The code a key leaves the field with, or -1 for keys that edit.
int LeavingCode(const Key& key) {
  if (key.extended) {
    switch (key.code) {
      case platform::scan::kF10:
        return kNavAccept;
      case platform::scan::kUp:
        return kNavPrevious;
      case platform::scan::kPgUp:
        return kNavFirst;
      case platform::scan::kDown:
        return kNavNext;
      case platform::scan::kPgDn:
        return kNavLast;
      default:
        return -1;
    }
  }
  if (key.code == kTab || key.code == kEnter) return kNavNext;
  return -1;
}

class FieldEditor {
 public:
  FieldEditor(std::string_view initial, int maxLength) : state_(initial), max_(maxLength) {}

  void Run(std::string& result, std::uint8_t& nav) {
    state_.FillCells(max_, kFieldFill);
    WriteText();
    state_.pos = state_.text.Length() + 1;
    state_.PlaceCursor(state_.pos - 1);
    for (;;) {
      Key key = NextKey();
      if (!key.extended && key.code == kEscape) {
        nav = kNavAbandon;
        result.clear();
        return;
      }
      if (int code = LeavingCode(key); code >= 0) {
        Leave(static_cast<std::uint8_t>(code), result, nav);
        return;
      }
      Handle(key);
      WriteText();
      state_.PlaceCursor(state_.pos - 1);
      state_.firstKey = false;
      if (state_.pos > max_) {
        // A character went into the last cell: on to the next field, as typed.
        WriteText();
        result = state_.text.Text();
        nav = kNavNext;
        return;
      }
    }
  }

 private:
  void WriteText() const { state_.WriteCells(0, state_.text.Text()); }
  void Redraw() const {
    state_.FillCells(max_, kFieldFill);
    WriteText();
  }

  void Leave(std::uint8_t code, std::string& result, std::uint8_t& nav) {
    nav = code;
    state_.FillCells(max_, ' ');
    state_.text.StripTrailingSpaces();
    WriteText();
    result = state_.text.Text();
  }

  void Handle(const Key& key) {
    LineText& text = state_.text;
    int& pos = state_.pos;
    if (key.extended) {
      switch (key.code) {
        case platform::scan::kHome:
          pos = 1;
          break;
        case platform::scan::kEnd:
          pos = text.Length() + 1;
          state_.FillCells(max_, ' ');
          Redraw();
          break;
        case platform::scan::kLeft:
          if (pos > 1) --pos;
          break;
        case platform::scan::kRight:
          if (pos < max_) {
            ++pos;
            // Every cell passed over past the end becomes a space.
            for (int gap = text.Length() + 1; gap <= pos; ++gap) text.At(gap) = ' ';
            if (pos > text.Length()) text.SetLength(pos);
          }
          break;
        case platform::scan::kIns:
          state_.ToggleInsert();
          break;
        case platform::scan::kDel:
          if (pos <= text.Length()) {
            text.Remove(pos);
            Redraw();
          }
          break;
        default:
          break;
      }
      return;
    }
    if (key.code == kBackspace) {
      if (pos > 1) {
        --pos;
        text.Remove(pos);
        Redraw();
      }
      return;
    }
    if (state_.firstKey && IsPrintable(key.code)) {
      state_.ReplaceOnFirstKey(key.code);
      state_.FillCells(max_, kFieldFill);
    }
    state_.Enter(key.code, max_);
    WriteText();
    if (pos <= max_) ++pos;
  }

  EditorState state_;
  int max_;
};

class PathEditor {
 public:
  PathEditor(std::string_view initial, int maxLength, int width) : state_(initial), max_(maxLength), width_(width) {}

  void Run(std::string& result, std::uint8_t& nav) {
    LineText& text = state_.text;
    int& pos = state_.pos;
    state_.FillCells(width_, kFieldFill);
    DrawView();
    pos = text.Length() + 1;
    if (pos < width_) {
      text.At(pos) = ' ';
    } else {
      offset_ = pos - width_;
    }
    DrawView();
    PlaceCursor();
    for (;;) {
      Key key = NextKey();
      if (!key.extended && key.code == kEscape) {
        nav = kNavAbandon;
        result.clear();
        return;
      }
      if (int code = LeavingCode(key); code >= 0) {
        Leave(static_cast<std::uint8_t>(code), result, nav);
        return;
      }
      Handle(key);
      DrawView();
      PlaceCursor();
      state_.firstKey = false;
      if (pos > max_) {
        // The cursor stands after a full path: on to the next field, as it is.
        DrawView();
        result = text.Text();
        nav = kNavNext;
        return;
      }
    }
  }

 private:
  // The characters from offset + 1, at most a window of them, and one space.
  void DrawView() const { state_.WriteCells(0, state_.text.Slice(offset_ + 1, width_) + " "); }
  void PlaceCursor() const { state_.PlaceCursor(state_.pos - 1 - offset_); }
  void Refill() const {
    state_.FillCells(width_, kFieldFill);
    DrawView();
  }

  void Leave(std::uint8_t code, std::string& result, std::uint8_t& nav) {
    nav = code;
    state_.FillCells(width_, ' ');
    state_.text.StripTrailingSpaces();
    state_.text.EnsureClosingSeparator();
    DrawView();
    result = state_.text.Text();
  }

  void StepLeft() {
    int& pos = state_.pos;
    if (pos <= 1) return;
    --pos;
    if (pos == offset_) --offset_;
  }

  void Handle(const Key& key) {
    LineText& text = state_.text;
    int& pos = state_.pos;
    if (key.extended) {
      switch (key.code) {
        case platform::scan::kHome:
          text.EnsureClosingSeparator();
          pos = 1;
          offset_ = 0;
          break;
        case platform::scan::kEnd:
          pos = text.Length() + 1;
          state_.FillCells(width_, ' ');
          state_.FillCells(width_, kFieldFill);
          if (pos > width_) offset_ = pos - width_;
          break;
        case platform::scan::kLeft:
          text.EnsureClosingSeparator();
          StepLeft();
          break;
        case platform::scan::kRight:
          if (pos <= text.Length()) {
            ++pos;
            if (pos > width_) ++offset_;
          }
          break;
        case platform::scan::kIns:
          state_.ToggleInsert();
          break;
        case platform::scan::kDel:
          if (pos <= text.Length()) {
            text.Remove(pos);
            Refill();
          }
          break;
        default:
          break;
      }
      return;
    }
    if (key.code == kBackspace) {
      if (pos > 1) {
        StepLeft();
        text.Remove(pos);
        Refill();
      }
      return;
    }
    if (state_.firstKey && IsPrintable(key.code)) {
      state_.ReplaceOnFirstKey(key.code);
      // The new text starts at the left edge of the window.
      offset_ = 0;
      state_.FillCells(width_, kFieldFill);
    }
    state_.Enter(key.code, max_);
    DrawView();
    // The cursor stops on the last position; the view moves only with it.
    if (pos < max_) {
      ++pos;
      if (pos >= width_) ++offset_;
    }
  }

  EditorState state_;
  int max_;
  int width_;
  int offset_ = 0;
};

}  // namespace

void EditField(std::string& result, std::string_view initial, std::uint8_t maxLength, std::uint8_t& nav) {
  FieldEditor(initial, maxLength).Run(result, nav);
}

void EditPath(std::string& result, std::string_view initial, std::uint8_t maxLength, std::uint8_t width,
              std::uint8_t& nav) {
  PathEditor(initial, maxLength, width).Run(result, nav);
}

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// The editor's names for the shared text routines.
std::string UpperAscii(std::string_view text) { return support::UpperText(text); }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

char ClosingSeparator(std::string_view path) {
  bool slash = path.find('/') != std::string_view::npos;
  bool backslash = path.find('\\') != std::string_view::npos;
  return slash && !backslash ? '/' : '\\';
}

std::string PathCase(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return UpperAscii(path);
}

std::string StripTrailing(std::string_view text, char c) { return support::TrimTrailing(text, c); }

}  // namespace common
