// The keys of a terminal as the DOS keyboard gives them: curses' key codes,
// typed characters, and the escape sequences curses did not know. Those come
// whenever the terminal description lacks a key the terminal sends (Home and
// End under vt100, PuTTY's ESC [ 1 ~ forms), so the common ESC [ and ESC O
// forms of every key are read here, whatever the description says.
//
// As on DOS, Shift leaves a key as it is, while Alt or Ctrl with a key makes
// one the form has no use for: such a key, Alt with a character (Esc, then
// the character) and a whole sequence that names no key all mean nothing.
// Only an Esc with nothing behind it is the Esc key.
#pragma once

#include <cstddef>
#include <span>

#include "platform/terminal/screen.h"

namespace platform {

// One unit of terminal input as curses hands it over: a character, or a key
// code of its own.
struct TerminalInput {
  bool keyCode = false;
  char32_t value = 0;
};

// A curses key code as a DOS key; false for keys that mean nothing here.
bool KeyCodeAsKey(int code, KeyStroke& key);
// A typed character as a DOS key; false for one the code page lacks.
bool CharacterAsKey(char32_t ch, KeyStroke& key);

enum class EscapeMeaning {
  kNeedMore,  // a sequence has begun and is not whole yet
  kEscape,    // the Esc key
  kKey,       // a sequence of a key
  kNothing,   // a whole sequence, or Alt with a key, that means nothing here
};

struct EscapeReading {
  EscapeMeaning meaning = EscapeMeaning::kNeedMore;
  KeyStroke key;
  std::size_t used = 0;  // the units of `after` that belong to it
};

// What an Esc character makes with the input `after` it. `whole`: nothing
// more is coming soon, so a sequence still open ends here (never kNeedMore).
EscapeReading ReadEscape(std::span<const TerminalInput> after, bool whole);

}  // namespace platform
