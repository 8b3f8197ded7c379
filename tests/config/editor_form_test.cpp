/*
 * Plays whole sessions of the configuration editor from scripted keys and judges them by the exit
 * code, the screen and the bytes left in TALLIMO.CFG. The fixture gives a session a current
 * directory of its own with a drive C inside it, runs the editor to its end and keeps a snapshot
 * of the screen for the moment before each key. Expected files start as hand-built records, which
 * a test patches with the changes a save must make. A script has to fit exactly, since a session
 * that wants more keys or leaves some unread fails.
 */
#include "config/editor_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/day_number.h"
#include "helpers/field_editor_keys.h"
#include "helpers/scripted_host.h"
#include "helpers/test_board.h"
#include "platform/host.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/screen_script_presenter.h"

namespace {

using test_helpers::Bytes;

// The main box's window starts at column 6, row 6: form position + 5 is absolute.
constexpr int kBoxOffset = 5;
constexpr int kMessageColumn = 10 + kBoxOffset;
constexpr int kDirectoryRow = 16 + kBoxOffset;
constexpr int kFileRow = 17 + kBoxOffset;

// The texts of a record, and what fills the bytes behind them.
struct RecordTexts {
  std::string versionText, versionLabel;
  std::int32_t versionDay = 0;
  std::string sysop, board, net, city;
  std::int32_t startDay = 0;
  std::string hudson, data, areas, reports, summary;
  std::uint32_t crc = 0;
  // A letter here instead of a space shows whether a save leaves the bytes behind a text alone.
  char behind = ' ';
};

void PutText(Bytes& b, std::size_t offset, std::size_t capacity, const std::string& text, char behind) {
  for (std::size_t i = 1; i <= capacity; ++i) b[offset + i] = static_cast<std::uint8_t>(behind);
  test_helpers::PutPascal(b, offset, text, capacity);
}

// The 568 bytes, laid out by hand at the record's offsets.
Bytes RecordBytes(const RecordTexts& t) {
  Bytes b(568, 0);
  if (!t.versionText.empty() || !t.versionLabel.empty()) {
    test_helpers::PutPascal(b, 0, t.versionText, 25);
    test_helpers::PutPascal(b, 26, t.versionLabel, 25);
    test_helpers::PutU32(b, 52, static_cast<std::uint32_t>(t.versionDay));
  }
  PutText(b, 56, 25, t.sysop, t.behind);
  PutText(b, 82, 25, t.board, t.behind);
  PutText(b, 108, 25, t.net, t.behind);
  PutText(b, 134, 25, t.city, t.behind);
  test_helpers::PutU32(b, 160, static_cast<std::uint32_t>(t.startDay));
  PutText(b, 164, 79, t.hudson, t.behind);
  PutText(b, 244, 79, t.data, t.behind);
  PutText(b, 324, 79, t.areas, t.behind);
  PutText(b, 404, 79, t.reports, t.behind);
  PutText(b, 484, 79, t.summary, t.behind);
  test_helpers::PutU32(b, 564, t.crc);
  return b;
}

// What the editor writes when it makes the file itself. The start day is the day of the run, and
// the checksum stays 0, since creating the file does not compute it.
RecordTexts Defaults() {
  RecordTexts t;
  t.net = "()";
  t.startDay = common::TodayDayNumber();
  t.hudson = "C:\\RA\\MSGBASE\\";
  t.data = "C:\\FD\\TALMDAT\\";
  t.areas = "C:\\FD\\";
  t.reports = "C:\\FD\\STAT\\";
  t.summary = "C:\\FD\\STAT\\";
  return t;
}

// A file as some earlier editor left it: other version, bytes behind the
// texts that are not spaces, a checksum with its high half set.
RecordTexts Existing() {
  // Starts from the default paths, for which SetUp makes the folders, so that leaving a path field
  // is not held unless a test changes it.
  RecordTexts t = Defaults();
  t.versionText = "0.99";
  t.versionLabel = " Old ";
  t.versionDay = 1;
  t.sysop = "Sys";
  t.board = "Board";
  t.city = "City";
  t.net = "1:1/1";
  t.startDay = 729023;  // 14 October 1995
  // The low half F530 is the checksum of these texts and the 5 above it is surplus: a save without
  // new identity texts must store 0000F530, so the rewrite of the field can be seen.
  t.crc = 0x0005F530;
  t.behind = 'j';
  return t;
}

void StampEditorVersion(Bytes& b) {
  test_helpers::PutPascal(b, 0, "1.15", 25);
  test_helpers::PutPascal(b, 26, " Version ", 25);
  test_helpers::PutU32(b, 52, 728578);
}

// Current directory and TALLIMO_DRIVES belong to the whole process, so SetUp remembers both and
// TearDown puts them back for the tests that follow.
class EditorFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = ::getcwd(nullptr, 0);
    oldCwd_ = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    const char* drives = std::getenv("TALLIMO_DRIVES");
    // Copied before setenv, which may overwrite or free what getenv returned. hadDrives_ keeps an
    // unset variable apart from an empty one.
    if (drives != nullptr) oldDrives_ = drives;
    hadDrives_ = drives != nullptr;
    ::setenv("TALLIMO_DRIVES", ("C=" + Drive("")).c_str(), 1);
    // The folders of the default paths exist without files in them: directory checks pass, while
    // the searches for messagebase files and the AREAS file fail.
    for (const char* folder : {"RA/MSGBASE", "FD/TALMDAT", "FD/STAT"}) test_helpers::MakeDirs(Drive(folder));
  }
  void TearDown() override {
    // presenter_ is destroyed only after TearDown, so detaching here keeps the platform from
    // holding a dead pointer.
    platform::AttachPresenter(nullptr);
    platform::SetHost(nullptr);
    [[maybe_unused]] int back = ::chdir(oldCwd_.c_str());
    if (hadDrives_) {
      ::setenv("TALLIMO_DRIVES", oldDrives_.c_str(), 1);
    } else {
      ::unsetenv("TALLIMO_DRIVES");
    }
  }

  std::string Drive(const std::string& relative) const { return dir_ / ("c/" + relative); }
  std::string ConfigPath() const { return dir_ / "TALLIMO.CFG"; }
  void WriteConfig(const Bytes& bytes) const { test_helpers::WriteBytes(ConfigPath(), bytes); }
  Bytes ReadConfig() const { return test_helpers::ReadBytes(ConfigPath()); }

  // Runs the whole program on the script; the exit code.
  int Session(std::string_view script, std::uint8_t mode = platform::kColourTextMode) {
    presenter_ = std::make_unique<platform::ScriptPresenter>(mode);
    platform::AttachPresenter(presenter_.get());
    test_helpers::Queue(*presenter_, script);
    // The lambda has no return statement because RunEditor does not come back; RunProgram turns
    // its end into the exit code.
    int code = platform::RunProgram([]() -> int { config::RunEditor(); });
    EXPECT_FALSE(presenter_->RanOut()) << "the session wanted more keys";
    EXPECT_EQ(presenter_->KeysLeft(), 0u) << "the session ended early";
    return code;
  }

  // The screen as it stood while the editor waited for key n, counted from 0: with the script "n",
  // AtKey(0) shows the question and not the effect of the n. An index past the end throws.
  const platform::ScriptPresenter::Snapshot& AtKey(std::size_t n) const { return presenter_->Snapshots().at(n); }
  const platform::ScriptPresenter::Snapshot& AtLastKey() const { return presenter_->Snapshots().back(); }
  // The form entry whose row the cursor is on.
  static int EntryOf(const platform::ScriptPresenter::Snapshot& s) {
    // Form rows 4 to 7 hold entries 1 to 4 and rows 10 to 14 entries 8 to 12. A cursor on absolute
    // row 9 gives 9 - 5 = 4 and 4 - 3 = 1; row 16 gives 11 and then 9. No row gives entries 5 to
    // 7, and a row elsewhere gives -1.
    int row = s.cursor.row - kBoxOffset;
    if (row >= 4 && row <= 7) return row - 3;
    if (row >= 10 && row <= 14) return row - 2;
    return -1;
  }
  // Reads the live screen, so after a session it gives what the editor left behind, where the
  // snapshots stop at the last key.
  static std::string ScreenText(int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text += static_cast<char>(platform::CellChar(column + i, row));
    return text;
  }
  static bool ScreenBlank() {
    for (int row = 1; row <= 25; ++row) {
      if (ScreenText(1, row, 80) != std::string(80, ' ')) return false;
    }
    return true;
  }
  bool AnySnapshotShows(int column, int row, const std::string& text) const {
    for (const auto& s : presenter_->Snapshots()) {
      if (s.Text(column, row, static_cast<int>(text.size())) == text) return true;
    }
    return false;
  }

  test_helpers::TempDir dir_;
  std::unique_ptr<platform::ScriptPresenter> presenter_;

 private:
  std::string oldCwd_;
  std::string oldDrives_;
  bool hadDrives_ = false;
};

// Without a file: the question, and the three answers.

TEST_F(EditorFormTest, CreateAnswerYesWritesDefaultsWithAnEmptyVersionBlock) {
  EXPECT_EQ(Session("qy\x1b"), 0);  // q is not an answer
  EXPECT_EQ(AtKey(0).Text(25, 11, 26), "TALLIMO.CFG file not found");
  EXPECT_EQ(AtKey(0).Text(26, 13, 23), "Create New File? Y / N ");
  // The file is written by the y; the Esc that follows leaves the form without a save, so these
  // are the bytes of the creation alone.
  EXPECT_EQ(ReadConfig(), RecordBytes(Defaults()));
  // The form shows the defaults just written.
  EXPECT_EQ(AtLastKey().Text(33, 12, 3), "() ");
  EXPECT_EQ(AtLastKey().Text(9, 13, 48),
            "Current Report Starting Date:  " + common::FormatDayNumber(common::TodayDayNumber()));
  EXPECT_EQ(AtLastKey().Text(49, 15, 14), "C:\\RA\\MSGBASE\\");
  EXPECT_EQ(AtLastKey().Text(20, 7, 34), " Version  1.15 -  October 14, 1995");
  EXPECT_EQ(EntryOf(AtLastKey()), 1);
}

TEST_F(EditorFormTest, CreateAnswerNoShowsTheClosingBoxAndWritesNothing) {
  EXPECT_EQ(Session("n"), 0);
  EXPECT_FALSE(test_helpers::Exists(ConfigPath()));
  EXPECT_EQ(ScreenText(28, 7, 19), " Session Completed ");
  EXPECT_EQ(ScreenText(15, 9, 40), "Thank you for using a  Fernwick product.");
  EXPECT_EQ(ScreenText(30, 22, 18), " Have a good 'un. ");
  EXPECT_EQ(platform::CellAttribute(30, 22), 0xCE);  // blinking yellow on red
  EXPECT_EQ(ScreenText(1, 25, 80), std::string(80, ' '));
  EXPECT_EQ(platform::CellAttribute(1, 25), 0x07);
}

TEST_F(EditorFormTest, CreateAnswerEscClearsTheScreenAndWritesNothing) {
  EXPECT_EQ(Session("\x1b"), 0);
  EXPECT_FALSE(test_helpers::Exists(ConfigPath()));
  EXPECT_TRUE(ScreenBlank());
}

TEST_F(EditorFormTest, StartScreenHeaderAndShade) {
  WriteConfig(RecordBytes(Existing()));
  EXPECT_EQ(Session("\x1b"), 0);
  const auto& start = AtKey(0);
  // A cell is two bytes, character then attribute, in rows of 80: row 25, column 80 is cell 24 *
  // 80 + 79 = 1999, at byte 3998. Character 176 is the light shade of the PC character set.
  EXPECT_EQ(start.cells[(24 * 80 + 79) * 2], 176);  // the shade in the corner
  EXPECT_EQ(start.cells[(24 * 80 + 79) * 2 + 1], 0x2F);
  EXPECT_EQ(start.cells[1], 0x2F);                 // emblem
  EXPECT_EQ(start.cells[(1 * 80 + 10) * 2], 176);  // row 2, column 11: its shadow
  EXPECT_EQ(start.cells[(1 * 80 + 10) * 2 + 1], 0x20);
  std::string row1 = start.Text(1, 1, 80);
  std::size_t memory = row1.find(" Memory Available = ");
  ASSERT_NE(memory, std::string::npos);
  // The label has 20 characters, so at 53 or less the number starts at index 73 at the latest and
  // has 7 columns left. Its value depends on the machine, so the test asks for digits, a space
  // after them and more than zero.
  EXPECT_LE(memory, 53u);
  std::size_t digits = row1.find_first_not_of("0123456789", memory + 20);
  ASSERT_NE(digits, std::string::npos);
  EXPECT_GT(digits, memory + 20);
  EXPECT_EQ(row1[digits], ' ');
  EXPECT_GT(std::stoll(row1.substr(memory + 20)), 0);
}

// A damaged file: the re-create question.

TEST_F(EditorFormTest, ShortFileRecreatedWithZeroVersionBlock) {
  WriteConfig(Bytes(567, 'x'));
  EXPECT_EQ(Session("y<F10>"), 0);
  EXPECT_EQ(AtKey(0).Text(15, 11, 43), "There's a problem with the TALLIMO.CFG file");
  // Written once with the defaults; F10 without a change writes nothing more.
  EXPECT_EQ(ReadConfig(), RecordBytes(Defaults()));
  EXPECT_EQ(ScreenText(28, 7, 19), " Session Completed ");
}

TEST_F(EditorFormTest, ShortFileKeptOnNo) {
  WriteConfig(Bytes(567, 'x'));
  EXPECT_EQ(Session("n"), 0);
  EXPECT_EQ(ReadConfig(), Bytes(567, 'x'));
  EXPECT_EQ(ScreenText(28, 7, 19), " Session Completed ");
}

// F10 and the save question.

TEST_F(EditorFormTest, F10WithoutChangesAsksNothingAndWritesNothing) {
  Bytes original = RecordBytes(Existing());
  WriteConfig(original);
  EXPECT_EQ(Session("<F10>"), 0);
  EXPECT_EQ(ReadConfig(), original);
  EXPECT_EQ(ScreenText(28, 7, 19), " Session Completed ");
  EXPECT_FALSE(AnySnapshotShows(25, 11, "Save New Data? "));
}

struct SaveAnswerCase {
  const char* name;
  const char* answer;
  bool written;
};

class SaveAnswers : public EditorFormTest, public ::testing::WithParamInterface<SaveAnswerCase> {};

TEST_P(SaveAnswers, ChangedThenRestoredFieldStillAsks) {
  Bytes original = RecordBytes(Existing());
  WriteConfig(original);
  // Goes down to the board name, types Other, Enter moves on, Up comes back, and Board is typed
  // again. The text is then the old one, so the question comes from a remembered change and not
  // from a comparison. Both words have five letters, so the filler behind them is untouched.
  EXPECT_EQ(Session(std::string("<Dn>Other\r<Up>Board<F10>") + GetParam().answer), 0);
  EXPECT_EQ(AtLastKey().Text(25, 11, 20), "Save New Data? Y / N");
  Bytes expected = original;
  if (GetParam().written) {
    StampEditorVersion(expected);
    test_helpers::PutU32(expected, 564, 0xF530);  // same texts, checksum recomputed
  }
  EXPECT_EQ(ReadConfig(), expected);
  EXPECT_EQ(ScreenText(28, 7, 19), " Session Completed ");
}

// The extended key in the last case is passed over and the question waits on: the n after it is
// still needed, or the script would have keys left.
INSTANTIATE_TEST_SUITE_P(Answers, SaveAnswers,
                         ::testing::Values(SaveAnswerCase{"No", "n", false}, SaveAnswerCase{"Esc", "\x1b", false},
                                           SaveAnswerCase{"Yes", "y", true},
                                           SaveAnswerCase{"ExtendedKeyIsNoLetter", "<A2>n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorFormTest, SavedRecordByteForByte) {
  WriteConfig(RecordBytes(Existing()));
  // Enter walks the entries in form order: name, board, city, address, the Hudson path left as it
  // is, then the data path. City comes before address on the form, while the record has the
  // address at 108 and the city at 134.
  EXPECT_EQ(Session("Joe Sysop\rMy BBS\rTown, ST\r1:2/3\r\rc:\\fd\\stat<F10>y"), 0);
  RecordTexts t = Existing();
  Bytes expected = RecordBytes(t);
  StampEditorVersion(expected);
  test_helpers::PutPascal(expected, 56, "Joe Sysop", 25);
  test_helpers::PutPascal(expected, 82, "My BBS", 25);
  test_helpers::PutPascal(expected, 108, "1:2/3", 25);
  test_helpers::PutPascal(expected, 134, "Town, ST", 25);
  // Stored in upper case with a closing separator. The old path had 14 characters and this one has
  // 11, so the last three of the old one stay in the bytes behind it.
  test_helpers::PutPascal(expected, 244, "C:\\FD\\STAT\\", 79);
  test_helpers::PutU32(expected, 564, 0xF465);  // CRC-16/XMODEM of "Joe SysopMy BBSTown, ST1:2/3"
  EXPECT_EQ(ReadConfig(), expected);
}

// The directory and file checks.

TEST_F(EditorFormTest, MissingDataDirectoryHoldsTheCursor) {
  RecordTexts t = Existing();
  t.data = "C:\\NOPE\\";
  Bytes original = RecordBytes(t);
  WriteConfig(original);
  // Five times down reaches entry 9. Key 5 is Enter, key 6 F10 and key 7 Esc, so the snapshots at
  // 6 and 7 show the form after Enter and after F10.
  EXPECT_EQ(Session("<Dn><Dn><Dn><Dn><Dn>\r<F10>\x1b"), 0);
  EXPECT_EQ(EntryOf(AtKey(5)), 9);
  EXPECT_EQ(AtKey(5).Text(kMessageColumn, kDirectoryRow, 30), std::string(30, ' '));
  // After Enter and after F10 the cursor is still in the field, with the message.
  for (std::size_t key : {6u, 7u}) {
    EXPECT_EQ(EntryOf(AtKey(key)), 9) << key;
    EXPECT_EQ(AtKey(key).Text(kMessageColumn, kDirectoryRow, 30), "I can not find that directory.") << key;
  }
  EXPECT_EQ(ReadConfig(), original);
}

struct AreasCase {
  const char* name;
  bool listPresent;
};

class AreasFile : public EditorFormTest, public ::testing::WithParamInterface<AreasCase> {};

TEST_P(AreasFile, MissingListShowsOnRow17AndTheCursorMovesOn) {
  if (GetParam().listPresent) test_helpers::WriteText(Drive("FD/areas.tlm"), "");
  WriteConfig(RecordBytes(Existing()));
  // PgDn goes to entry 12, two Ups to 10, and Enter on to 11. A missing list gives a message but,
  // unlike a missing directory, does not hold the cursor.
  EXPECT_EQ(Session("<PD><Up><Up>\r\x1b"), 0);
  EXPECT_EQ(EntryOf(AtKey(3)), 10);
  EXPECT_EQ(EntryOf(AtKey(4)), 11);
  std::string message = AtKey(4).Text(kMessageColumn, kFileRow, 26);
  EXPECT_EQ(message, GetParam().listPresent ? std::string(26, ' ') : "I can not find AREAS file.");
}

INSTANTIATE_TEST_SUITE_P(List, AreasFile,
                         ::testing::Values(AreasCase{"Missing", false}, AreasCase{"FoundWithoutRegardToCase", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorFormTest, EmptiedHudsonFieldMeansNoHudsonBase) {
  RecordTexts t = Existing();
  Bytes original = RecordBytes(t);
  WriteConfig(original);
  std::string keys = "<Dn><Dn><Dn><Dn><E>";
  for (std::size_t i = 0; i < t.hudson.size(); ++i) keys += "\b";
  EXPECT_EQ(Session(keys + "\r<F10>y"), 0);
  // Keys 0 to 4 reach the end of the field, 5 to 18 are the 14 backspaces and 19 is Enter, so
  // snapshot 5 + 14 + 1 = 20 is the first in the next field.
  const auto& inData = AtKey(5 + t.hudson.size() + 1);
  EXPECT_EQ(EntryOf(inData), 9);
  EXPECT_EQ(inData.Text(49, 15, 25), "No Hudson messagebase.   ");
  EXPECT_EQ(inData.Text(kMessageColumn, kFileRow, 33), std::string(33, ' '));
  Bytes expected = original;
  StampEditorVersion(expected);
  expected[164] = 1;
  expected[165] = '\\';  // the old bytes behind stay
  test_helpers::PutU32(expected, 564, 0xF530);
  EXPECT_EQ(ReadConfig(), expected);
}

TEST_F(EditorFormTest, HudsonDirectoryWithoutBaseFilesOnlyTellsSo) {
  WriteConfig(RecordBytes(Existing()));
  EXPECT_EQ(Session("<Dn><Dn><Dn><Dn>\r\x1b"), 0);
  EXPECT_EQ(EntryOf(AtLastKey()), 9);
  EXPECT_EQ(AtLastKey().Text(kMessageColumn, kFileRow, 33), "I can not find Messagebase files.");
}

struct RootCase {
  const char* name;
  const char* typed;
  // 10 when the directory is accepted and the cursor moves on, 9 when it is held in the data path.
  int entryAfter;
};

class RootDirectories : public EditorFormTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootDirectories, AreFound) {
  WriteConfig(RecordBytes(Existing()));
  EXPECT_EQ(Session(std::string("<Dn><Dn><Dn><Dn><Dn>") + GetParam().typed + "\r\x1b"), 0);
  EXPECT_EQ(EntryOf(AtLastKey()), GetParam().entryAfter);
}

INSTANTIATE_TEST_SUITE_P(Paths, RootDirectories,
                         ::testing::Values(RootCase{"DriveRoot", "C:\\", 10}, RootCase{"HostRoot", "/", 10},
                                           RootCase{"LowerCaseFolder", "c:\\fd\\talmdat", 10},
                                           RootCase{"UnmappedDrive", "Q:\\", 9}, RootCase{"Missing", "C:\\NOPE", 9},
                                           // an emptied field is "\", which names no directory
                                           RootCase{"EmptiedField", "\\", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// Host paths: what is typed into the data path, and the bytes it is stored as.
// "@" stands for the test's folder, a host path from "/".

struct HostPathCase {
  const char* name;
  const char* folder;  // made beside TALLIMO.CFG
  const char* typed;
  const char* stored;
};

class HostPaths : public EditorFormTest, public ::testing::WithParamInterface<HostPathCase> {
 protected:
  std::string WithFolder(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? dir_.path() : std::string(1, c);
    return out;
  }
};

TEST_P(HostPaths, AreStoredWithTheirCaseAndSeparator) {
  test_helpers::MakeDirs(dir_ / GetParam().folder);
  Bytes original = RecordBytes(Existing());
  WriteConfig(original);
  EXPECT_EQ(Session("<Dn><Dn><Dn><Dn><Dn>" + WithFolder(GetParam().typed) + "\r<F10>y"), 0);
  std::string stored = WithFolder(GetParam().stored);
  Bytes expected = original;
  StampEditorVersion(expected);
  test_helpers::PutPascal(expected, 244, stored, 79);
  test_helpers::PutU32(expected, 564, 0xF530);
  EXPECT_EQ(ReadConfig(), expected);
  // The next start shows it as stored.
  EXPECT_EQ(Session("\x1b"), 0);
  EXPECT_EQ(AtKey(0).Text(49, 16, static_cast<int>(std::min<std::size_t>(stored.size(), 25))), stored.substr(0, 25));
}

// A path from / keeps its case; one on a drive and a relative one go to upper case. The separator
// added follows the path: a backslash if it holds one or has no separator at all, a slash if
// slashes are all it has. A path that ends in one already gets no second.
INSTANTIATE_TEST_SUITE_P(
    Typed, HostPaths,
    ::testing::Values(HostPathCase{"HostFolderKeepsItsCase", "Host/Data", "@/Host/Data", "@/Host/Data/"},
                      HostPathCase{"HostFolderWithItsSeparator", "Host/Data", "@/Host/Data/", "@/Host/Data/"},
                      HostPathCase{"HostFolderWithABackslashGetsOne", "Host/Data", "@/Host\\Data", "@/Host\\Data\\"},
                      HostPathCase{"DosFolderInUpperCase", "c/FD/STAT", "c:\\fd\\stat", "C:\\FD\\STAT\\"},
                      HostPathCase{"RelativeFolderWithSlashes", "sub/dir", "sub/dir", "SUB/DIR/"},
                      HostPathCase{"RelativeFolderWithoutSeparator", "data", "data", "DATA\\"}),
    [](const auto& info) { return std::string(info.param.name); });

// The longest path that keeps its closing separator has 78 characters before
// it; one longer is held with a message until it is shortened, never stored cut.
TEST_F(EditorFormTest, PathTooLongForItsSeparatorIsHeldUntilShortened) {
  std::string base = dir_.path() + "/";
  // Also keeps 78 - base.size() below from wrapping round, as the sizes are unsigned.
  ASSERT_LT(base.size(), 60u) << "the test's folder is too deep for 79-character paths";
  std::string longest = base + std::string(78 - base.size(), 'd');
  std::string tooLong = longest + "x";  // 79 characters: its '/' would be the 80th
  test_helpers::MakeDirs(longest);
  test_helpers::MakeDirs(tooLong);
  Bytes original = RecordBytes(Existing());
  WriteConfig(original);
  // Typed, left with Enter and with F10: held; then Backspace twice (the '/' and the x).
  std::string keys = "<Dn><Dn><Dn><Dn><Dn>" + tooLong + "\r<F10><E>\b\b\r<F10>y";
  EXPECT_EQ(Session(keys), 0);
  // Five moves and 79 characters are keys 0 to 83, Enter is key 84 and F10 key 85; their effects
  // show at 85 and 86.
  std::size_t typed = 5 + tooLong.size();
  const std::string message = "A path can have 78 characters before its closing separator.";
  for (std::size_t key : {typed + 1, typed + 2}) {
    EXPECT_EQ(EntryOf(AtKey(key)), 9) << key;
    EXPECT_EQ(AtKey(key).Text(kMessageColumn, kDirectoryRow, 59), message) << key;
  }
  Bytes expected = original;
  StampEditorVersion(expected);
  expected[244] = 79;
  test_helpers::PutPascal(expected, 244, longest + "/", 79);
  // Byte 244 + 79 = 323 is the last of the field, just before the next one at 324: the longest
  // path fills it to the end.
  ASSERT_EQ(expected[244 + 79], '/');
  test_helpers::PutU32(expected, 564, 0xF530);
  EXPECT_EQ(ReadConfig(), expected);
}

// A stored path of 79 characters has lost its separator already: leaving it
// as it is (the field left by itself) does not pass it on.
TEST_F(EditorFormTest, FullPathWithoutSeparatorLeftAsItIsIsHeld) {
  RecordTexts t = Existing();
  t.reports = "C:\\" + std::string(76, 'R');
  Bytes original = RecordBytes(t);
  WriteConfig(original);
  EXPECT_EQ(Session("<PD><Up><I>\x1b"), 0);
  EXPECT_EQ(EntryOf(AtKey(2)), 11);
  EXPECT_EQ(EntryOf(AtKey(3)), 11);
  EXPECT_EQ(AtKey(3).Text(kMessageColumn, kDirectoryRow, 59),
            "A path can have 78 characters before its closing separator.");
  EXPECT_EQ(ReadConfig(), original);
}

// Moving between the entries.

struct NavCase {
  const char* name;
  const char* keys;
  int entry;
};

class Navigation : public EditorFormTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(Navigation, LandsOnTheEntry) {
  WriteConfig(RecordBytes(Existing()));
  EXPECT_EQ(Session(std::string(GetParam().keys) + "\x1b"), 0);
  EXPECT_EQ(EntryOf(AtLastKey()), GetParam().entry);
}

// Entry 8 follows 4 because the form has no rows for 5 to 7. PgDn and five Ups go 12, 11, 10, 9,
// 8, 4; Tab and Enter mixed go 2, 3, 4, 8, 9.
INSTANTIATE_TEST_SUITE_P(Keys, Navigation,
                         ::testing::Values(NavCase{"UpFromFirstToLast", "<Up>", 12},
                                           NavCase{"DownFromLastToFirst", "<PD><Dn>", 1},
                                           NavCase{"PgUp", "<Dn><Dn><PU>", 1}, NavCase{"PgDn", "<PD>", 12},
                                           NavCase{"DownFromFourToEight", "<Dn><Dn><Dn><Dn>", 8},
                                           NavCase{"UpFromEightToFour", "<PD><Up><Up><Up><Up><Up>", 4},
                                           NavCase{"TabAndEnter", "\t\r\t\r\t", 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NavigateTable, Codes) {
  // The second argument tells how to move: 0 forward, 1 back, 3 to the first entry, 4 to the last,
  // with wrapping at 12 and 1. 6 and 27 both give 17, beyond the last entry, and 8 and 99 leave
  // the entry as it is. The function itself steps through 5 to 7, as 7 back gives 6.
  EXPECT_EQ(config::Navigate(12, 0), 1);
  EXPECT_EQ(config::Navigate(5, 0), 6);
  EXPECT_EQ(config::Navigate(1, 1), 12);
  EXPECT_EQ(config::Navigate(7, 1), 6);
  EXPECT_EQ(config::Navigate(9, 3), 1);
  EXPECT_EQ(config::Navigate(2, 4), 12);
  EXPECT_EQ(config::Navigate(3, 6), 17);
  EXPECT_EQ(config::Navigate(3, 27), 17);
  EXPECT_EQ(config::Navigate(9, 8), 9);
  EXPECT_EQ(config::Navigate(9, 99), 9);
}

// Esc in any field.

class EscAnywhere : public EditorFormTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(EscAnywhere, WritesNothingAndClearsTheScreen) {
  Bytes original = RecordBytes(Existing());
  WriteConfig(original);
  // No question may come up even after a change: the keys end with Esc, so a question would want
  // one more and Session would fail.
  EXPECT_EQ(Session(GetParam().keys), 0);
  EXPECT_EQ(EntryOf(AtLastKey()), GetParam().entry);
  EXPECT_EQ(ReadConfig(), original);
  EXPECT_TRUE(ScreenBlank());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EscAnywhere,
    ::testing::Values(NavCase{"Name", "New name\x1b", 1}, NavCase{"Address", "<Dn><Dn><Dn>2:2/2\x1b", 4},
                      NavCase{"AfterAChange", "<Dn>Other\r<Up>\x1b", 2}, NavCase{"Hudson", "<Dn><Dn><Dn><Dn>\x1b", 8},
                      NavCase{"Areas", "<PD><Up><Up>C:\\\x1b", 10}, NavCase{"Summary", "<PD>C:\\X\\\x1b", 12}),
    [](const auto& info) { return std::string(info.param.name); });

// Colours: the form's own only on a colour screen without DesqView.

struct ColourCase {
  const char* name;
  std::uint8_t mode;
  bool desqView;
  std::uint8_t labelAttribute;
  std::uint8_t frameAttribute;
};

class FormColours : public EditorFormTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(FormColours, LabelsAndFrame) {
  // 0x022A is version 2.42: high byte 2, low byte 2A = 42. Only the DesqView case attaches this
  // host, and does so before the session starts.
  auto desqView = test_helpers::ScriptedHost::DesqView(0x022A);
  if (GetParam().desqView) platform::SetHost(&desqView);
  WriteConfig(RecordBytes(Existing()));
  EXPECT_EQ(Session("\x1b", GetParam().mode), 0);
  const auto& form = AtKey(0);
  // Attribute byte of a cell counted from 1: column 9, row 9 is cell 8 * 80 + 8 = 648, at byte
  // 1297.
  auto attributeAt = [&](int column, int row) { return form.cells[((row - 1) * 80 + column - 1) * 2 + 1]; };
  EXPECT_EQ(attributeAt(9, 9), GetParam().labelAttribute);  // "Enter Your Name: "
  EXPECT_EQ(attributeAt(5, 5), GetParam().frameAttribute);
  if (GetParam().desqView) {
    EXPECT_EQ(form.Text(21, 14, 23), "DesqView 2.42 detected.");
  }
}

// Labels in 0x1F are bright white on blue and the frame in 0x1E is yellow on blue. Under DesqView
// the labels take the frame's colour, though the mode is still 3, and monochrome has one bright
// attribute for both.
INSTANTIATE_TEST_SUITE_P(Screens, FormColours,
                         ::testing::Values(ColourCase{"Colour", 3, false, 0x1F, 0x1E},
                                           ColourCase{"DesqView", 3, true, 0x1E, 0x1E},
                                           ColourCase{"Monochrome", 7, false, 0x0F, 0x0F}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
