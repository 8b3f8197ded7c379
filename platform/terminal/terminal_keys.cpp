#include "platform/terminal/terminal_keys.h"

#include <curses.h>

#include <cstdint>
#include <string_view>

#include "platform/terminal/keyboard.h"
#include "platform/terminal/terminal_cp437.h"

namespace platform {
namespace {

constexpr char32_t kEscapeChar = 0x1B;
constexpr std::uint8_t kCtrlTwoScanCode = 3;
// Longer than any key's sequence; what runs on past it is no key.
constexpr std::size_t kLongestSequence = 32;
// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8.
constexpr int kPlainModifier = 1, kShiftModifier = 2;

KeyStroke Extended(std::uint8_t scanCode) { return KeyStroke{true, scanCode}; }

// A key curses defines from an extended capability of the description, such
// as kHOM5 (Ctrl+Home): its base key, when only Shift is held with it.
bool NamedKeyAsKey(int code, KeyStroke& key) {
  const char* name = keyname(code);
  if (name == nullptr) return false;
  std::string_view text(name);
  struct Named {
    std::string_view name;
    std::uint8_t scanCode;
  };
  static constexpr Named kNamed[] = {
      {"kUP", scan::kUp},   {"kDN", scan::kDown},  {"kLFT", scan::kLeft}, {"kRIT", scan::kRight}, {"kHOM", scan::kHome},
      {"kEND", scan::kEnd}, {"kPRV", scan::kPgUp}, {"kNXT", scan::kPgDn}, {"kIC", scan::kIns},    {"kDC", scan::kDel},
  };
  for (const Named& named : kNamed) {
    if (text.size() == named.name.size() + 1 && text.starts_with(named.name) && text.back() == '0' + kShiftModifier) {
      key = Extended(named.scanCode);
      return true;
    }
  }
  return false;
}

bool IsParameter(char32_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char32_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(char32_t c) { return c >= 0x40 && c <= 0x7E; }

EscapeReading Nothing(std::size_t used) { return EscapeReading{EscapeMeaning::kNothing, {}, used}; }
EscapeReading NeedMore() { return EscapeReading{}; }

bool IsFunctionKey(const KeyStroke& key) { return key.extended && key.code >= scan::kF1 && key.code <= scan::kF10; }

// A key named by a sequence, held with the modifier `modifier`. Shift gives
// an F-key a code of its own on DOS, and the gray keys their own.
EscapeReading KeyWith(const KeyStroke& key, int modifier, std::size_t used) {
  if (modifier != kPlainModifier && (modifier != kShiftModifier || IsFunctionKey(key))) return Nothing(used);
  return EscapeReading{EscapeMeaning::kKey, key, used};
}

// The key of a final letter that ESC [ and ESC O share: arrows, Home, End, F1 to F4.
bool LetterKey(char32_t final, KeyStroke& key) {
  switch (final) {
    case U'A':
      key = Extended(scan::kUp);
      return true;
    case U'B':
      key = Extended(scan::kDown);
      return true;
    case U'C':
      key = Extended(scan::kRight);
      return true;
    case U'D':
      key = Extended(scan::kLeft);
      return true;
    case U'H':
      key = Extended(scan::kHome);
      return true;
    case U'F':
      key = Extended(scan::kEnd);
      return true;
    case U'P':
    case U'Q':
    case U'R':
    case U'S':
      key = Extended(static_cast<std::uint8_t>(scan::kF1 + (final - U'P')));
      return true;
    default:
      return false;
  }
}

// The key of ESC [ n ~: the editing keys of the VT220 and the F-keys.
bool TildeKey(int number, KeyStroke& key) {
  switch (number) {
    case 1:
    case 7:
      key = Extended(scan::kHome);
      return true;  // 7 and 8: rxvt
    case 2:
      key = Extended(scan::kIns);
      return true;
    case 3:
      key = Extended(scan::kDel);
      return true;
    case 4:
    case 8:
      key = Extended(scan::kEnd);
      return true;
    case 5:
      key = Extended(scan::kPgUp);
      return true;
    case 6:
      key = Extended(scan::kPgDn);
      return true;
    default:
      break;
  }
  // F1 to F5 are 11 to 15, F6 to F10 17 to 21: 16 was left out.
  if (number >= 11 && number <= 15) {
    key = Extended(static_cast<std::uint8_t>(scan::kF1 + number - 11));
    return true;
  }
  if (number >= 17 && number <= 21) {
    key = Extended(static_cast<std::uint8_t>(scan::kF1 + 5 + number - 17));
    return true;
  }
  return false;
}

// ESC [ then `rest`: parameters, intermediates and a final character.
EscapeReading ReadControlSequence(std::span<const TerminalInput> rest, bool whole) {
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (!rest.empty() && !rest[0].keyCode && rest[0].value == U'[') {
    if (rest.size() < 2) return whole ? Nothing(rest.size()) : NeedMore();
    char32_t letter = rest[1].keyCode ? 0 : rest[1].value;
    if (letter >= U'A' && letter <= U'E') {
      return KeyWith(Extended(static_cast<std::uint8_t>(scan::kF1 + (letter - U'A'))), kPlainModifier, 2);
    }
    return Nothing(rest[1].keyCode ? 1 : 2);
  }
  std::size_t at = 0;
  while (at < rest.size() && at < kLongestSequence && !rest[at].keyCode && IsParameter(rest[at].value)) ++at;
  std::size_t parametersEnd = at;
  // rxvt ends a shifted key with $, which the standard counts as an intermediate.
  bool rxvtShift = at < rest.size() && !rest[at].keyCode && rest[at].value == U'$';
  while (!rxvtShift && at < rest.size() && at < kLongestSequence && !rest[at].keyCode &&
         IsIntermediate(rest[at].value)) {
    ++at;
  }
  if (at == rest.size() && at < kLongestSequence) return whole ? Nothing(at) : NeedMore();
  // Broken off by something that cannot be in a sequence: what came so far is no key.
  if (at == kLongestSequence || rest[at].keyCode || !(IsFinal(rest[at].value) || rxvtShift)) return Nothing(at);
  char32_t final = rest[at].value;
  std::size_t used = at + 1;
  if (parametersEnd != at) return Nothing(used);  // intermediates: no key sends them

  int numbers[2] = {0, 0};
  std::size_t count = 0;
  bool numbered = false;
  for (std::size_t i = 0; i < parametersEnd; ++i) {
    char32_t c = rest[i].value;
    if (c >= U'0' && c <= U'9') {
      if (count < 2 && numbers[count] < 1000) numbers[count] = numbers[count] * 10 + static_cast<int>(c - U'0');
      numbered = true;
    } else if (c == U';') {
      ++count;
    } else {
      return Nothing(used);  // private forms (mouse reports, answers) are no keys
    }
  }
  int modifier = count >= 1 && numbers[1] != 0 ? numbers[1] : kPlainModifier;
  KeyStroke key;
  if (final == U'~' || rxvtShift) {
    if (rxvtShift) modifier = kShiftModifier;
    if (!TildeKey(numbers[0], key)) return Nothing(used);
    return KeyWith(key, modifier, used);
  }
  if (final == U'Z' && !numbered) return KeyWith(Extended(scan::kShiftTab), kPlainModifier, used);
  if (numbered && numbers[0] != 1) return Nothing(used);
  if (!LetterKey(final, key)) return Nothing(used);
  return KeyWith(key, modifier, used);
}

// ESC O then `rest`: one character, after a modifier digit on some terminals.
EscapeReading ReadSingleShift(std::span<const TerminalInput> rest, bool whole) {
  std::size_t at = 0;
  int modifier = kPlainModifier;
  while (at < rest.size() && at < 4 && !rest[at].keyCode && rest[at].value >= U'0' && rest[at].value <= U'9') {
    modifier = static_cast<int>(rest[at].value - U'0');
    ++at;
  }
  if (at == rest.size()) return whole ? Nothing(at) : NeedMore();
  if (rest[at].keyCode) return Nothing(at);
  char32_t final = rest[at].value;
  std::size_t used = at + 1;
  KeyStroke key;
  if (LetterKey(final, key)) return KeyWith(key, modifier, used);
  // The keypad in application mode: Enter, and the characters on its keys.
  if (final == U'M') return KeyWith(KeyStroke{false, 13}, modifier, used);
  constexpr std::string_view kKeypad = "*+,-./0123456789";
  if (final >= U'j' && final <= U'y') {
    return KeyWith(KeyStroke{false, static_cast<std::uint8_t>(kKeypad[final - U'j'])}, modifier, used);
  }
  return Nothing(used);
}

}  // namespace

bool KeyCodeAsKey(int code, KeyStroke& key) {
  if (code >= KEY_F(1) && code <= KEY_F(10)) {
    key = Extended(static_cast<std::uint8_t>(scan::kF1 + (code - KEY_F(1))));
    return true;
  }
  switch (code) {
    case KEY_UP:
    case KEY_SR:
      key = Extended(scan::kUp);
      return true;
    case KEY_DOWN:
    case KEY_SF:
      key = Extended(scan::kDown);
      return true;
    case KEY_LEFT:
    case KEY_SLEFT:
      key = Extended(scan::kLeft);
      return true;
    case KEY_RIGHT:
    case KEY_SRIGHT:
      key = Extended(scan::kRight);
      return true;
    case KEY_PPAGE:
    case KEY_A3:
    case KEY_SPREVIOUS:
      key = Extended(scan::kPgUp);
      return true;
    case KEY_NPAGE:
    case KEY_C3:
    case KEY_SNEXT:
      key = Extended(scan::kPgDn);
      return true;
    case KEY_HOME:
    case KEY_A1:
    case KEY_SHOME:
      key = Extended(scan::kHome);
      return true;
    case KEY_END:
    case KEY_C1:
    case KEY_LL:
    case KEY_SEND:
      key = Extended(scan::kEnd);
      return true;
    case KEY_IC:
    case KEY_SIC:
      key = Extended(scan::kIns);
      return true;
    case KEY_DC:
    case KEY_SDC:
      key = Extended(scan::kDel);
      return true;
    case KEY_BTAB:
      key = Extended(scan::kShiftTab);
      return true;
    case KEY_ENTER:
      key = KeyStroke{false, 13};
      return true;
    case KEY_BACKSPACE:
      key = KeyStroke{false, 8};
      return true;
    default:
      return code > KEY_MAX && NamedKeyAsKey(code, key);
  }
}

bool CharacterAsKey(char32_t ch, KeyStroke& key) {
  switch (ch) {
    case 127:
    case 8:
      key = KeyStroke{false, 8};
      return true;  // both backspace codes
    case U'\n':
    case U'\r':
      key = KeyStroke{false, 13};
      return true;
    // A typed NUL (Ctrl+Space, Ctrl+@) is an extended key, as Ctrl+2 is on
    // DOS; as a plain 0 it would make the next key read as a scan code.
    case 0:
      key = Extended(kCtrlTwoScanCode);
      return true;
    default:
      break;
  }
  if (ch < 128) {
    key = KeyStroke{false, static_cast<std::uint8_t>(ch)};
    return true;
  }
  std::uint8_t code = 0;
  if (!UnicodeToCp437(ch, code)) return false;
  key = KeyStroke{false, code};
  return true;
}

EscapeReading ReadEscape(std::span<const TerminalInput> after, bool whole) {
  // Esc before a sequence is Alt held with its key; Esc after Esc, alone, is Esc.
  std::size_t escapes = 0;
  while (escapes < after.size() && !after[escapes].keyCode && after[escapes].value == kEscapeChar) ++escapes;
  std::span<const TerminalInput> rest = after.subspan(escapes);
  if (rest.empty()) {
    if (!whole) return NeedMore();
    return EscapeReading{EscapeMeaning::kEscape, KeyStroke{false, 27}, escapes};
  }
  EscapeReading reading;
  const TerminalInput& first = rest[0];
  if (!first.keyCode && first.value == U'[') {
    reading = ReadControlSequence(rest.subspan(1), whole);
    reading.used += 1;
  } else if (!first.keyCode && first.value == U'O') {
    reading = ReadSingleShift(rest.subspan(1), whole);
    reading.used += 1;
  } else {
    reading = Nothing(1);  // Alt with a character, or with a key curses read whole
  }
  if (reading.meaning == EscapeMeaning::kNeedMore) return NeedMore();
  reading.used += escapes;
  if (escapes > 0) reading = Nothing(reading.used);
  return reading;
}

}  // namespace platform
