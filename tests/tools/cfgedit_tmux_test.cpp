// cfgedit as the user meets it: the built program in a real terminal (a
// tmux pane of its own server), driven by keys, read back from the pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/day_number.h"
#include "helpers/test_board.h"
#include "helpers/tmux_session.h"

namespace {

using test_helpers::Bytes;
using test_helpers::Quoted;
using test_helpers::TmuxInstalled;
using test_helpers::TmuxSession;

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (test_helpers::Exists(path) && !test_helpers::ReadBytes(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The program, then the terminal settings it left and its exit code, into
// files: the exit code last, so a test that has it has the settings too.
// `environment` holds assignments for the program alone.
std::string ProgramThenReport(const test_helpers::TempDir& dir, const std::string& environment = "") {
  // The shell outlives a Ctrl-C meant for the program, to report on it.
  return "trap : INT; cd " + Quoted(dir.path()) + " && " + environment + " " +
         Quoted(test_helpers::BinaryDir() + "/tools/cfgedit") +
         "; rc=$?; stty -a > stty.txt 2>&1; echo $rc > rc.tmp && mv rc.tmp rc.txt; exec sleep 600";
}

constexpr const char* kUtf8Locale = "LANG=C.UTF-8 LC_ALL=C.UTF-8";

// The pane's rows as characters, with cells of the alternate character set
// shown as the Unicode lines and shades they stand for (as tmux shows them).
std::vector<std::u32string> ScreenRows(const std::string& captured) {
  std::vector<std::u32string> rows(1);
  bool alternate = false;
  for (std::size_t i = 0; i < captured.size(); ++i) {
    char c = captured[i];
    if (c == '\x1b' && i + 1 < captured.size() && captured[i + 1] == '[') {
      i += 2;
      while (i < captured.size() && (captured[i] < 0x40 || captured[i] > 0x7E)) ++i;
      continue;
    }
    if (c == '\x0E' || c == '\x0F') {
      alternate = c == '\x0E';
    } else if (c == '\n') {
      rows.emplace_back();
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      rows.back() += U'\uFFFD';  // no UTF-8 is expected here
    } else if (alternate) {
      const std::u32string letters = U"lkmjqxtuvwna`";
      const std::u32string shown = U"\u250C\u2510\u2514\u2518\u2500\u2502\u251C\u2524\u2534\u252C\u253C\u2592\u25C6";
      std::size_t at = letters.find(static_cast<char32_t>(c));
      rows.back() += at == std::u32string::npos ? U'?' : shown[at];
    } else {
      rows.back() += static_cast<char32_t>(c);
    }
  }
  return rows;
}

std::u32string Repeated(char32_t c, std::size_t count) { return std::u32string(count, c); }

// The terminal is back: no alternate screen, line editing and echo on.
void ExpectTerminalGivenBack(const TmuxSession& tmux, const test_helpers::TempDir& dir) {
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
  Bytes bytes = test_helpers::ReadBytes(dir / "stty.txt");
  std::string stty(bytes.begin(), bytes.end());
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;
}

void PutSpacedText(Bytes& b, std::size_t offset, std::size_t capacity, const std::string& text) {
  for (std::size_t i = 1; i <= capacity; ++i) b[offset + i] = ' ';
  test_helpers::PutPascal(b, offset, text, capacity);
}

TEST(CfgEditInTerminal, CreateTypeSaveAndLeaveTheTerminalAsFound) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir, kUtf8Locale));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("TALLIMO.CFG file not found"), std::string::npos);
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();
  tmux.SendKeys("Down");
  tmux.SendText("Tmux Board");
  ASSERT_TRUE(tmux.WaitFor("Tmux Board")) << tmux.Capture();
  tmux.SendKeys("F10");
  ASSERT_TRUE(tmux.WaitFor("Save New Data?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();

  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find(" Session Completed "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Thank you for using a  Fernwick product."), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Have a good 'un. "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2552"), std::string::npos) << "frame corners as their Unicode forms";
  EXPECT_NE(screen.find("\u2591"), std::string::npos) << "the shade as its Unicode form";
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));

  ExpectTerminalGivenBack(tmux, dir);

  // The record, laid out by hand.
  Bytes expected(568, 0);
  test_helpers::PutPascal(expected, 0, "1.15", 25);
  test_helpers::PutPascal(expected, 26, " Version ", 25);
  test_helpers::PutU32(expected, 52, 728578);
  PutSpacedText(expected, 56, 25, "");
  PutSpacedText(expected, 82, 25, "Tmux Board");
  PutSpacedText(expected, 108, 25, "()");
  PutSpacedText(expected, 134, 25, "");
  test_helpers::PutU32(expected, 160, static_cast<std::uint32_t>(common::TodayDayNumber()));
  PutSpacedText(expected, 164, 79, "C:\\RA\\MSGBASE\\");
  PutSpacedText(expected, 244, 79, "C:\\FD\\TALMDAT\\");
  PutSpacedText(expected, 324, 79, "C:\\FD\\");
  PutSpacedText(expected, 404, 79, "C:\\FD\\STAT\\");
  PutSpacedText(expected, 484, 79, "C:\\FD\\STAT\\");
  test_helpers::PutU32(expected, 564, 0x807D);  // CRC-16/XMODEM of "Tmux Board()"
  EXPECT_EQ(test_helpers::ReadBytes(dir / "TALLIMO.CFG"), expected);
}

// Keys that mean nothing to the form, one read at a time (a held F12), are
// not a terminal gone away; a typed NUL is not the lead byte of the next key.
TEST(CfgEditInTerminal, KeysWithoutMeaningLeaveTheFormAsItWas) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();
  for (int i = 0; i < 120; ++i) {
    tmux.SendKeys("F12");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  tmux.SendKeys("C-Space");
  tmux.SendText("Kept");  // K is also the scan code of Left
  ASSERT_TRUE(tmux.WaitFor("Kept")) << tmux.Capture();
  tmux.SendKeys("F10");
  ASSERT_TRUE(tmux.WaitFor("Save New Data?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));
  Bytes record = test_helpers::ReadBytes(dir / "TALLIMO.CFG");
  ASSERT_EQ(record.size(), 568u);
  EXPECT_EQ(std::string(record.begin() + 56, record.begin() + 61), "\x04Kept");
}

TEST(CfgEditInTerminal, EscAtTheQuestionLeavesACleanTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));
  EXPECT_FALSE(test_helpers::Exists(dir / "TALLIMO.CFG"));
  EXPECT_EQ(tmux.Capture().find("Fernwick"), std::string::npos);
}

TEST(CfgEditInTerminal, SignalRestoresTheTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("C-c");  // SIGINT from the terminal
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'1', '3', '0', '\n'}));
  ExpectTerminalGivenBack(tmux, dir);
  EXPECT_FALSE(test_helpers::Exists(dir / "TALLIMO.CFG"));
}

TEST(CfgEditInTerminal, FatalErrorLineComesAfterTheRestore) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  // A folder where the file should be: found, but it cannot be opened for writing.
  test_helpers::MakeDirs(dir / "TALLIMO.CFG");
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'5', '\n'}));
  std::string screen = tmux.Capture();
  std::size_t line = screen.find(">>> File access denied at address ");
  ASSERT_NE(line, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(line + 34 + 4, 1), ":");
  EXPECT_EQ(screen.substr(line + 34 + 9, 1), "!");
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
}

TEST(CfgEditInTerminal, TooSmallTerminalIsToldAndNothingChanges) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 60, 20, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'1', '\n'}));
  EXPECT_NE(tmux.Capture().find("cfgedit needs an 80 x 24 terminal; this one is 60 x 20.\n"), std::string::npos)
      << tmux.Capture();
  EXPECT_FALSE(test_helpers::Exists(dir / "TALLIMO.CFG"));
}

// A terminal that cannot place the cursor is told so; one without a
// description cannot be driven. Either way the terminal is left as it was.
TEST(CfgEditInTerminal, TerminalThatCannotBeDrivenIsToldAndNothingChanges) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const std::pair<std::string, std::string> cases[] = {
      {"dumb", "cfgedit needs a terminal that can place the cursor, and TERM=dumb cannot.\n"},
      {"no-such-terminal", "cfgedit cannot drive this kind of terminal (check TERM).\n"},
  };
  for (const auto& [term, line] : cases) {
    SCOPED_TRACE(term);
    test_helpers::TempDir dir;
    TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir, "TERM=" + term));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
    EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'1', '\n'}));
    std::string screen = tmux.Capture();
    EXPECT_EQ(screen.substr(0, line.size()), line) << screen;
    EXPECT_EQ(screen.find("Create New File?"), std::string::npos) << screen;
    ExpectTerminalGivenBack(tmux, dir);
    EXPECT_FALSE(test_helpers::Exists(dir / "TALLIMO.CFG"));
  }
}

// Without UTF-8 the frames, the shade and the emblem are drawn from the
// terminal's line-drawing set, on the form and on the screen left at the end.
TEST(CfgEditInTerminal, LocaleWithoutUtf8DrawsLinesFromTheAlternateSet) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir, "LANG=C LC_ALL=C"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();

  std::string captured = tmux.CaptureWithAttributes();
  std::vector<std::u32string> rows = ScreenRows(captured);
  ASSERT_GE(rows.size(), 25u) << captured;
  const char32_t shade = U'\u2592', across = U'\u2500', down = U'\u2502';
  // The emblem, top left.
  EXPECT_EQ(rows[0].substr(0, 11), U"\u250C" + Repeated(across, 8) + U"\u2510" + shade);
  EXPECT_EQ(rows[1].substr(0, 11), U"\u2502 FT \u25C6\u25C6\u25C6 \u2502" + std::u32string(1, shade));
  EXPECT_EQ(rows[2].substr(0, 11), U"\u2514" + Repeated(across, 8) + U"\u2518" + shade);
  EXPECT_EQ(rows[3], Repeated(shade, 80));
  // The main box from column 5 to 75, rows 5 to 23, its shadow one further.
  EXPECT_EQ(rows[4], Repeated(shade, 4) + U"\u250C" + Repeated(across, 18) + U" Fernwick Tallimo Configuration " +
                         Repeated(across, 19) + U"\u2510" + Repeated(shade, 5));
  for (int row = 5; row <= 21; ++row) {
    ASSERT_EQ(rows[row].size(), 80u) << row;
    EXPECT_EQ(rows[row][4], down) << row;
    EXPECT_EQ(rows[row][74], down) << row;
    EXPECT_EQ(rows[row].substr(75), U" " + Repeated(shade, 4)) << row;
  }
  EXPECT_EQ(rows[8].substr(4, 60), U"\u2502   Enter Your Name:        " + Repeated(shade, 25) + U"       ");
  EXPECT_EQ(rows[22], Repeated(shade, 4) + U"\u2514" + Repeated(across, 69) + U"\u2518 " + Repeated(shade, 4));
  EXPECT_EQ(rows[23], Repeated(shade, 5) + Repeated(U' ', 71) + Repeated(shade, 4));
  EXPECT_EQ(captured.find_first_of("\x80\x81\xC2\xE2"), std::string::npos) << "no UTF-8 without a UTF-8 locale";

  // The closing screen, left on the terminal after curses has let go.
  tmux.SendKeys("F10");  // nothing changed: no question, straight to the end
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));
  ExpectTerminalGivenBack(tmux, dir);
  captured = tmux.CaptureWithAttributes();
  rows = ScreenRows(captured);
  ASSERT_GE(rows.size(), 25u) << captured;
  EXPECT_EQ(rows[6], Repeated(shade, 9) + U"\u250C" + Repeated(across, 17) + U" Session Completed " +
                         Repeated(across, 18) + U"\u2510" + Repeated(shade, 15));
  EXPECT_EQ(rows[8].substr(9, 57), U"\u2502    Thank you for using a  Fernwick product.          \u2502 ");
  EXPECT_EQ(rows[11].substr(9, 57), U"\u2502" + Repeated(U' ', 54) + U"\u2502 ");
  EXPECT_EQ(rows[13], Repeated(shade, 9) + U"\u2514" + Repeated(across, 54) + U"\u2518 " + Repeated(shade, 14));
  EXPECT_EQ(rows[21].substr(28, 20), U"\u2592 Have a good 'un. \u2592");
  EXPECT_EQ(captured.find_first_of("\x80\x81\xC2\xE2"), std::string::npos) << "no UTF-8 without a UTF-8 locale";
}

// Under every usual TERM, at 80 x 24 and centred in 100 x 30, with the keys
// as tmux sends them and as PuTTY and xterm do (raw, whatever terminfo
// says): every entry and message shows, Alt+x and a sequence of no key mean
// nothing, and each key does its work, so no edit is lost.

enum class Keyboard { kTmuxNames, kPutty, kXtermNormal, kXtermApplication };

struct TerminalKeys {
  std::string home, end, insert, del, pgUp, pgDn, f10, altX;
};

// The bytes as send-keys arguments.
std::string Raw(std::string_view bytes) {
  std::string keys = "-H";
  char hex[4];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, " %02x", c);
    keys += hex;
  }
  return keys;
}

TerminalKeys KeysOf(Keyboard keyboard) {
  if (keyboard == Keyboard::kTmuxNames) return {"Home", "End", "IC", "DC", "PPage", "NPage", "F10", "M-x"};
  TerminalKeys keys{Raw("\x1b[1~"), Raw("\x1b[4~"), Raw("\x1b[2~"),  Raw("\x1b[3~"),
                    Raw("\x1b[5~"), Raw("\x1b[6~"), Raw("\x1b[21~"), Raw("\x1bx")};
  if (keyboard == Keyboard::kXtermNormal) keys.home = Raw("\x1b[H"), keys.end = Raw("\x1b[F");
  if (keyboard == Keyboard::kXtermApplication) keys.home = Raw("\x1bOH"), keys.end = Raw("\x1bOF");
  return keys;
}

struct TerminalCase {
  const char* name;
  const char* term;
  int columns, rows;
  Keyboard keyboard;
};

class CfgEditTerminals : public ::testing::TestWithParam<TerminalCase> {};

std::u32string Wide(std::string_view text) { return std::u32string(text.begin(), text.end()); }

TEST_P(CfgEditTerminals, ShowEveryEntryAndKeepEveryEdit) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const TerminalCase& c = GetParam();
  const TerminalKeys keys = KeysOf(c.keyboard);
  test_helpers::TempDir dir;
  test_helpers::MakeDirs(dir / "Sum");
  TmuxSession tmux(dir, c.columns, c.rows, ProgramThenReport(dir, std::string("LANG=C LC_ALL=C TERM=") + c.term));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Press F10 to accept data.")) << tmux.Capture();

  // Where the screen's cell (column, row) is on the terminal, from 0.
  const int top = std::max(0, (c.rows - 25) / 2), left = (c.columns - 80) / 2;
  auto expectAt = [&](int column, int row, std::string_view text) {
    std::vector<std::u32string> rows = ScreenRows(tmux.CaptureWithAttributes());
    ASSERT_GT(rows.size(), static_cast<std::size_t>(top + row - 1)) << row;
    EXPECT_EQ(rows[top + row - 1].substr(left + column - 1, text.size()), Wide(text)) << "row " << row << "\n"
                                                                                      << tmux.Capture();
  };
  expectAt(2, 2, " FT ");  // the emblem, top left
  // The box's window starts at column 6, row 6.
  const std::pair<int, std::string_view> labels[] = {
      {4, "Enter Your Name: "},
      {5, "Enter Board Name: "},
      {6, "Enter City and State: "},
      {7, "Enter Net Address: "},
      {8, "Current Report Starting Date:  "},
      {10, "Enter Hudson Messagebase Path (if any)."},
      {11, "Enter Path to place data files."},
      {12, "Enter Path to AREAS.TLM"},
      {13, "Enter Directory for Area Reports: "},
      {14, "Enter Directory for Report Summary: "},
  };
  for (const auto& [row, label] : labels) expectAt(9, 5 + row, label);
  expectAt(45, 20, "Press F10 to accept data.");

  // The name: typed, Home and a letter, Delete, End, overwrite over the
  // third letter, insert again at the start, with Alt+x and a sequence of no
  // key in between: "abc" -> "Xabc" -> "Xbc" -> "XbY" -> "ZXbY".
  tmux.SendText("abc");
  tmux.SendKeys(keys.home);
  tmux.SendText("X");
  tmux.SendKeys(keys.del);
  tmux.SendKeys(keys.altX);
  tmux.SendKeys(keys.end);
  tmux.SendKeys(keys.insert);
  tmux.SendKeys("Left Left");
  tmux.SendKeys(Raw("\x1b[99~"));
  tmux.SendText("Y");
  tmux.SendKeys(keys.insert);
  tmux.SendKeys(keys.home);
  tmux.SendText("Z");
  ASSERT_TRUE(tmux.WaitFor("ZXbY ")) << tmux.Capture();
  // PgDn to the last entry; a missing folder is told and holds the cursor.
  tmux.SendKeys(keys.pgDn);
  tmux.SendText("/no/such/folder");
  tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitFor("I can not find that directory.")) << tmux.Capture();
  expectAt(15, 21, "I can not find that directory.");
  tmux.SendText(dir / "Sum");
  // PgUp back to the name, which keeps its text for editing after End.
  tmux.SendKeys(keys.pgUp);
  tmux.SendKeys(keys.end);
  tmux.SendText("!");
  ASSERT_TRUE(tmux.WaitFor("ZXbY!")) << tmux.Capture();
  tmux.SendKeys(keys.f10);
  ASSERT_TRUE(tmux.WaitFor("Save New Data?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(test_helpers::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));
  expectAt(30, 22, " Have a good 'un.");  // a monochrome screen has nothing behind it
  ExpectTerminalGivenBack(tmux, dir);

  Bytes record = test_helpers::ReadBytes(dir / "TALLIMO.CFG");
  ASSERT_EQ(record.size(), 568u);
  EXPECT_EQ(std::string(record.begin() + 56, record.begin() + 62), "\x05ZXbY!");
  std::string summary = dir / "Sum/";
  ASSERT_LT(summary.size(), 80u);
  EXPECT_EQ(record[484], summary.size());
  EXPECT_EQ(std::string(record.begin() + 485, record.begin() + 485 + static_cast<std::ptrdiff_t>(summary.size())),
            summary);
}

INSTANTIATE_TEST_SUITE_P(
    Terms, CfgEditTerminals,
    ::testing::Values(TerminalCase{"Xterm80x24", "xterm", 80, 24, Keyboard::kTmuxNames},
                      TerminalCase{"Xterm100x30Putty", "xterm", 100, 30, Keyboard::kPutty},
                      TerminalCase{"Xterm80x24NormalKeys", "xterm", 80, 24, Keyboard::kXtermNormal},
                      TerminalCase{"Xterm256Color80x24Putty", "xterm-256color", 80, 24, Keyboard::kPutty},
                      TerminalCase{"Xterm256Color100x30", "xterm-256color", 100, 30, Keyboard::kTmuxNames},
                      TerminalCase{"Xterm256Color100x30AppKeys", "xterm-256color", 100, 30,
                                   Keyboard::kXtermApplication},
                      TerminalCase{"Screen80x24", "screen", 80, 24, Keyboard::kTmuxNames},
                      TerminalCase{"Screen100x30Putty", "screen", 100, 30, Keyboard::kPutty},
                      TerminalCase{"Tmux256Color80x24Putty", "tmux-256color", 80, 24, Keyboard::kPutty},
                      TerminalCase{"Tmux256Color100x30", "tmux-256color", 100, 30, Keyboard::kTmuxNames},
                      TerminalCase{"Linux80x24", "linux", 80, 24, Keyboard::kTmuxNames},
                      TerminalCase{"Linux100x30Putty", "linux", 100, 30, Keyboard::kPutty},
                      TerminalCase{"Vt100At80x24Putty", "vt100", 80, 24, Keyboard::kPutty},
                      TerminalCase{"Vt100At100x30", "vt100", 100, 30, Keyboard::kTmuxNames},
                      TerminalCase{"Vt100At80x24AppKeys", "vt100", 80, 24, Keyboard::kXtermApplication}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CfgEditWithoutTerminal, SaysSoAndExitsWithOne) {
  test_helpers::TempDir dir;
  test_helpers::ProcessResult result =
      test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/cfgedit", {}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "cfgedit needs a terminal, and it is not running in one.\n");
  EXPECT_TRUE(test_helpers::ListDir(dir.path()).empty());
}

// Processor time (user + system, in clock ticks) the process has used so far.
long CpuTicks(const std::string& pid) {
  std::string stat(reinterpret_cast<const char*>(test_helpers::ReadBytes("/proc/" + pid + "/stat").data()),
                   test_helpers::ReadBytes("/proc/" + pid + "/stat").size());
  std::size_t close = stat.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return -1;
  long ticks = 0;
  int field = 2;
  std::size_t pos = close + 1;
  while (field < 15 && pos < stat.size()) {
    std::size_t start = stat.find_first_not_of(' ', pos);
    std::size_t end = stat.find(' ', start);
    ++field;
    if (field == 14 || field == 15) ticks += std::atol(stat.substr(start, end - start).c_str());
    pos = end;
  }
  return ticks;
}

TEST(CfgEditInTerminal, WaitsForKeysWithoutSpinningAndRedrawsWhenResized) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TmuxSession tmux(dir, 100, 30,
                   "cd " + Quoted(dir.path()) + " && exec " + Quoted(test_helpers::BinaryDir() + "/tools/cfgedit"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();

  std::string pid = tmux.Format("#{pane_pid}");
  pid.erase(pid.find_last_not_of("\n") + 1);
  long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = CpuTicks(pid);
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 5) << "a second of waiting for a key used " << (after - before) << " ticks";

  // Smaller than the form, then back: the whole form is drawn again.
  [[maybe_unused]] int ignored =
      std::system(("tmux -S " + Quoted(dir / "tmux.sock") + " resize-window -t cfg -x 70 -y 20").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ignored = std::system(("tmux -S " + Quoted(dir / "tmux.sock") + " resize-window -t cfg -x 80 -y 25").c_str());
  ASSERT_TRUE(tmux.WaitFor("Press F10 to accept data.")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Enter Directory for Report Summary:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Memory Available = "), std::string::npos) << screen;
  tmux.SendKeys("Escape");
}

}  // namespace
