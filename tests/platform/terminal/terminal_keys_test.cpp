// What the input behind an Esc makes: the sequences of xterm, PuTTY, rxvt,
// the Linux console and vt100 for the keys of the form, Alt with a key, and
// sequences that name nothing.
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/keyboard.h"

namespace {

using platform::EscapeMeaning;
using platform::TerminalInput;

std::vector<TerminalInput> Units(const std::string& text) {
  std::vector<TerminalInput> units;
  for (char c : text) units.push_back(TerminalInput{false, static_cast<char32_t>(static_cast<unsigned char>(c))});
  return units;
}

struct EscapeCase {
  const char* name;
  const char* after;  // what follows the Esc, all of it there at once
  EscapeMeaning meaning;
  bool extended;
  std::uint8_t code;
  std::size_t used;
};

constexpr EscapeMeaning kKey = EscapeMeaning::kKey;
constexpr EscapeMeaning kNothing = EscapeMeaning::kNothing;

class EscapeSequences : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeSequences, ReadWhole) {
  const EscapeCase& c = GetParam();
  platform::EscapeReading reading = platform::ReadEscape(Units(c.after), true);
  EXPECT_EQ(reading.meaning, c.meaning);
  EXPECT_EQ(reading.used, c.used);
  if (c.meaning == kKey) {
    EXPECT_EQ(reading.key.extended, c.extended);
    EXPECT_EQ(reading.key.code, c.code);
  }
}

using namespace platform::scan;

INSTANTIATE_TEST_SUITE_P(
    Keys, EscapeSequences,
    ::testing::Values(
        // PuTTY's defaults and the VT220 editing keys.
        EscapeCase{"PuttyHome", "[1~", kKey, true, kHome, 3}, EscapeCase{"PuttyEnd", "[4~", kKey, true, kEnd, 3},
        EscapeCase{"Insert", "[2~", kKey, true, kIns, 3}, EscapeCase{"Delete", "[3~", kKey, true, kDel, 3},
        EscapeCase{"PgUp", "[5~", kKey, true, kPgUp, 3}, EscapeCase{"PgDn", "[6~", kKey, true, kPgDn, 3},
        EscapeCase{"RxvtHome", "[7~", kKey, true, kHome, 3}, EscapeCase{"RxvtEnd", "[8~", kKey, true, kEnd, 3},
        EscapeCase{"PuttyF1", "[11~", kKey, true, kF1, 4}, EscapeCase{"F5", "[15~", kKey, true, kF1 + 4, 4},
        EscapeCase{"F6", "[17~", kKey, true, kF1 + 5, 4}, EscapeCase{"F10", "[21~", kKey, true, kF10, 4},
        EscapeCase{"F11MeansNothing", "[23~", kNothing, false, 0, 4},
        // xterm, normal and application cursor keys.
        EscapeCase{"XtermHome", "[H", kKey, true, kHome, 2}, EscapeCase{"XtermEnd", "[F", kKey, true, kEnd, 2},
        EscapeCase{"AppHome", "OH", kKey, true, kHome, 2}, EscapeCase{"AppEnd", "OF", kKey, true, kEnd, 2},
        EscapeCase{"Up", "[A", kKey, true, kUp, 2}, EscapeCase{"AppLeft", "OD", kKey, true, kLeft, 2},
        EscapeCase{"Vt100F1", "OP", kKey, true, kF1, 2}, EscapeCase{"ShiftTab", "[Z", kKey, true, kShiftTab, 2},
        EscapeCase{"LinuxF1", "[[A", kKey, true, kF1, 3}, EscapeCase{"LinuxF5", "[[E", kKey, true, kF1 + 4, 3},
        EscapeCase{"KeypadEnter", "OM", kKey, false, 13, 2}, EscapeCase{"KeypadSeven", "Ow", kKey, false, '7', 2},
        // Shift keeps a gray key, as on DOS; Alt and Ctrl, and Shift on an F-key, make none of ours.
        EscapeCase{"ShiftHome", "[1;2H", kKey, true, kHome, 5}, EscapeCase{"ShiftDelete", "[3;2~", kKey, true, kDel, 5},
        EscapeCase{"RxvtShiftEnd", "[8$", kKey, true, kEnd, 3}, EscapeCase{"CtrlHome", "[1;5H", kNothing, false, 0, 5},
        EscapeCase{"AltEnd", "[1;3F", kNothing, false, 0, 5}, EscapeCase{"CtrlPgDn", "[6;5~", kNothing, false, 0, 5},
        EscapeCase{"ShiftF10", "[21;2~", kNothing, false, 0, 6},
        // Alt with a character or a key; Esc before a sequence is Alt too.
        EscapeCase{"AltX", "x", kNothing, false, 0, 1}, EscapeCase{"AltBracket", "[", kNothing, false, 0, 1},
        EscapeCase{"AltO", "O", kNothing, false, 0, 1}, EscapeCase{"AltUp", "\x1b[A", kNothing, false, 0, 3},
        // Whole sequences of no key, and one broken off.
        EscapeCase{"UnknownNumber", "[99~", kNothing, false, 0, 4},
        EscapeCase{"MouseReport", "[<0;10;5M", kNothing, false, 0, 9},
        EscapeCase{"Intermediate", "[1 q", kNothing, false, 0, 4},
        EscapeCase{"BrokenByEsc", "[1\x1b", kNothing, false, 0, 2},
        EscapeCase{"LinuxUnknown", "[[Z", kNothing, false, 0, 3},
        EscapeCase{"OpenAtTheEnd", "[12;", kNothing, false, 0, 4},
        // Esc alone, also twice.
        EscapeCase{"EscAlone", "", EscapeMeaning::kEscape, false, 27, 0},
        EscapeCase{"EscEsc", "\x1b", EscapeMeaning::kEscape, false, 27, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The key stops at its final character; what follows is the next key's.
TEST(EscapeSequence, UsesOnlyItsOwnUnitsAndWaitsForTheRest) {
  platform::EscapeReading home = platform::ReadEscape(Units("[1~abc"), false);
  EXPECT_EQ(home.meaning, kKey);
  EXPECT_EQ(home.used, 3u);
  EXPECT_EQ(platform::ReadEscape(Units("xy"), false).used, 1u);
  for (const char* begun : {"", "[", "[1", "[1;", "O", "[[", "\x1b", "\x1b["}) {
    SCOPED_TRACE(begun);
    EXPECT_EQ(platform::ReadEscape(Units(begun), false).meaning, EscapeMeaning::kNeedMore);
  }
}

// A sequence that runs on without an end is given up, not waited for.
TEST(EscapeSequence, EndlessSequenceIsGivenUp) {
  platform::EscapeReading reading = platform::ReadEscape(Units("[" + std::string(100, '1')), false);
  EXPECT_EQ(reading.meaning, kNothing);
  EXPECT_LT(reading.used, 100u);
}

// Alt with a key curses read whole (Esc, then its key code) means nothing.
TEST(EscapeSequence, AltWithAKeyCodeMeansNothing) {
  std::vector<TerminalInput> after = {TerminalInput{true, 0403}};  // curses' Up
  platform::EscapeReading reading = platform::ReadEscape(after, false);
  EXPECT_EQ(reading.meaning, kNothing);
  EXPECT_EQ(reading.used, 1u);
}

}  // namespace
