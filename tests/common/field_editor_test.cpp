/*
 * Drives the two line editors, EditField for plain text and EditPath for folder paths, with
 * scripted keys and checks the text, the leave code and the screen. The fixture attaches a script
 * presenter, sets a window and puts the cursor where the field begins. Queue must load the keys
 * before the editor is called, as it reads them until it leaves. The presenter keeps a snapshot
 * for each key read, so snapshot 0 shows the field before the first key takes effect and snapshot
 * n shows it after n keys.
 */
#include "common/field_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/field_editor_keys.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/screen_script_presenter.h"

namespace {

constexpr char kFill = static_cast<char>(176);
// The fields sit inside a window like that of the form's main box.
constexpr int kWindowLeft = 6, kWindowTop = 6;
constexpr int kFieldColumn = 28, kFieldRow = 4;
// Window positions count from 1, hence the minus one: column 6 + 28 - 1 = 33 and row 6 + 4 - 1 = 9
// on the whole screen.
constexpr int kOriginColumn = kWindowLeft + kFieldColumn - 1;  // absolute
constexpr int kOriginRow = kWindowTop + kFieldRow - 1;
constexpr std::uint8_t kFieldAttribute = 0x1E;

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

class FieldEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::AttachPresenter(&presenter);
    platform::SetWindow(kWindowLeft, kWindowTop, 74, 22);
    platform::SetTextAttr(kFieldAttribute);
    // The editors get no position as an argument; the field starts at the cursor, which is
    // relative to the window just set.
    platform::GotoXY(kFieldColumn, kFieldRow);
  }
  // Detaches the presenter before it is destroyed with the fixture.
  void TearDown() override { platform::AttachPresenter(nullptr); }

  void Field(std::string_view initial, std::string_view script, std::uint8_t maxLength = 25) {
    test_helpers::Queue(presenter, script);
    common::EditField(result, initial, maxLength, nav);
  }
  // Paths hold up to 79 characters but show only 25 cells, so longer ones scroll.
  void Path(std::string_view initial, std::string_view script) {
    test_helpers::Queue(presenter, script);
    common::EditPath(result, initial, 79, 25, nav);
  }
  // The field's cells on screen now, and when key n was read.
  std::string Cells(int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(platform::CellChar(kOriginColumn + i, kOriginRow));
    return text;
  }
  // at() throws when the script read fewer keys than the test assumes, instead of reading past the
  // snapshots.
  std::string CellsAtKey(std::size_t key, int count) const {
    return presenter.Snapshots().at(key).Text(kOriginColumn, kOriginRow, count);
  }
  // Gives the cursor's cell within the field, counted from 1: screen column 33 is cell 1. The row
  // is checked on the way, so every caller also proves that the cursor stayed on the field's line.
  int CursorCellAtKey(std::size_t key) const {
    const platform::CursorView& cursor = presenter.Snapshots().at(key).cursor;
    EXPECT_EQ(cursor.row, kOriginRow);
    return cursor.column - kOriginColumn + 1;
  }

  platform::ScriptPresenter presenter;
  std::string result;
  // Starts at 99 so that a leave code the editor never wrote does not pass for a real one.
  std::uint8_t nav = 99;
};

struct EditCase {
  const char* name;
  std::string initial;
  std::string script;
  std::string result;
  std::uint8_t nav;
};

class EditFieldKeys : public FieldEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditFieldKeys, GivesTheTextAndCode) {
  const EditCase& c = GetParam();
  Field(c.initial, c.script);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(nav, c.nav);
  // Together these two checks say that the editor used the script exactly: it did not leave early
  // with keys waiting, and did not ask for more than were queued.
  EXPECT_EQ(presenter.KeysLeft(), 0u);
  EXPECT_FALSE(presenter.RanOut());
}

const std::string kFull = "abcdefghijklmnopqrstuvwxy";  // 25 characters

// The first key decides the mode: a printable one replaces the text, any other keeps it for
// editing. In "FirstMovementKeeps" the cursor goes from after C onto C, and x is inserted before
// it, giving ABxC. A field that is full after a key leaves by itself, without Enter, unless that
// key was a printable one that replaced the text. Enter strips trailing spaces, but the automatic
// leave does not, so a space typed as the 25th character stays.
INSTANTIATE_TEST_SUITE_P(
    KeyTable, EditFieldKeys,
    ::testing::Values(EditCase{"FirstPrintableReplaces", "ABC", "x\r", "x", common::kNavNext},
                      EditCase{"FirstMovementKeeps", "ABC", "<L>x\r", "ABxC", common::kNavNext},
                      EditCase{"OverwriteAfterEnd", "ABC", "<I><E>xy\r", "ABCxy", common::kNavNext},
                      EditCase{"OverwriteFromHome", "ABCD", "<I><H>xy\r", "xyCD", common::kNavNext},
                      EditCase{"InsertInTheMiddle", "ABCD", "<H><R>x\r", "AxBCD", common::kNavNext},
                      EditCase{"RightPastTheEndAddsSpaces", "AB", "<R>x\r", "AB x", common::kNavNext},
                      EditCase{"RightAloneIsStripped", "AB", "<R><R>\r", "AB", common::kNavNext},
                      EditCase{"DelAtHome", "ABCD", "<H><D>\r", "BCD", common::kNavNext},
                      EditCase{"DelAtTheEndDoesNothing", "ABCD", "<D>\r", "ABCD", common::kNavNext},
                      EditCase{"Backspace", "ABCD", "\b\b\r", "AB", common::kNavNext},
                      EditCase{"BackspaceAtHomeDoesNothing", "ABCD", "<H>\b\r", "ABCD", common::kNavNext},
                      EditCase{"TrailingSpacesStripped", "", "a  \r", "a", common::kNavNext},
                      EditCase{"ShiftTabAndF1Ignored", "ABC", "<ST><F1>\r", "ABC", common::kNavNext},
                      EditCase{"Tab", "ABC", "\t", "ABC", common::kNavNext},
                      EditCase{"Up", "ABC", "<Up>", "ABC", common::kNavPrevious},
                      EditCase{"Down", "ABC", "<Dn>", "ABC", common::kNavNext},
                      EditCase{"PgUp", "ABC", "<PU>", "ABC", common::kNavFirst},
                      EditCase{"PgDn", "ABC", "<PD>", "ABC", common::kNavLast},
                      EditCase{"F10", "ABC", "<F10>", "ABC", common::kNavAccept},
                      EditCase{"EscDropsEverything", "ABC", "xyz\x1b", "", common::kNavAbandon},
                      EditCase{"TypedFullLeavesByItself", "", kFull, kFull, common::kNavNext},
                      EditCase{"FullTextLeavesOnIns", kFull, "<I>", kFull, common::kNavNext},
                      EditCase{"FullTextReplacedByPrintable", kFull, "q\r", "q", common::kNavNext},
                      EditCase{"LastTypedSpaceKept", "", Repeat('z', 24) + " ", Repeat('z', 24) + " ",
                               common::kNavNext}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(FieldEditorTest, AutomaticLeaveTakesNoFurtherKey) {
  // The 26 queued keys are one more than the field holds; the Z must still be waiting for whatever
  // reads next.
  Field("", kFull + "Z");
  EXPECT_EQ(result, kFull);
  EXPECT_EQ(presenter.KeysLeft(), 1u);
}

TEST_F(FieldEditorTest, FillShowsWhileEditingAndGoesOnLeave) {
  Field("ABC", "\b\r");
  // Cell 26 lies outside the field and must stay blank: 3 letters and 22 fill characters make up
  // the 25 cells.
  EXPECT_EQ(CellsAtKey(0, 26), "ABC" + Repeat(kFill, 22) + " ");
  EXPECT_EQ(CursorCellAtKey(0), 4);
  EXPECT_EQ(CellsAtKey(1, 25), "AB" + Repeat(kFill, 23));
  EXPECT_EQ(CursorCellAtKey(1), 3);
  // Read after the editor has returned, when the fill has been replaced by spaces.
  EXPECT_EQ(Cells(25), "AB" + Repeat(' ', 23));
  EXPECT_EQ(platform::CellAttribute(kOriginColumn, kOriginRow), kFieldAttribute);
}

TEST_F(FieldEditorTest, FirstPrintableKeyClearsTheField) {
  Field("ABCDEF", "x\r");
  // After replacement, cell 2 under the cursor is a space and not fill, so x, one space and 23
  // fill characters make 25.
  EXPECT_EQ(CellsAtKey(1, 25), "x " + Repeat(kFill, 23));
  EXPECT_EQ(CursorCellAtKey(1), 2);
}

TEST_F(FieldEditorTest, InsAndOverwriteShapes) {
  test_helpers::Queue(presenter, "<I><I>\r");
  common::EditField(result, "ABC", 25, nav);
  const auto& snaps = presenter.Snapshots();
  // One snapshot for each of the three keys. Editing starts in insert mode, the first Ins turns to
  // overwrite, the second turns back, and each change shows in the cursor shape at the next key.
  ASSERT_EQ(snaps.size(), 3u);
  EXPECT_EQ(snaps[0].cursor.shape.start, common::kInsertCursorStart);
  EXPECT_EQ(snaps[0].cursor.shape.end, common::kInsertCursorEnd);
  EXPECT_EQ(snaps[1].cursor.shape.start, common::kOverwriteCursorStart);
  EXPECT_EQ(snaps[1].cursor.shape.end, common::kOverwriteCursorEnd);
  EXPECT_EQ(snaps[2].cursor.shape.start, common::kInsertCursorStart);
}

TEST_F(FieldEditorTest, EscLeavesTheScreenAsItWas) {
  Field("ABC", "xy\x1b");
  // Unlike a normal leave, Esc does not clear the fill, although the returned text is empty.
  EXPECT_EQ(Cells(4), "xy " + std::string(1, kFill));
}

// EditPath

class EditPathKeys : public FieldEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditPathKeys, GivesThePathAndCode) {
  const EditCase& c = GetParam();
  Path(c.initial, c.script);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(nav, c.nav);
  EXPECT_EQ(presenter.KeysLeft(), 0u);
  EXPECT_FALSE(presenter.RanOut());
}

// 3 + 36 + 1 characters: longer than the 25-cell view, and already closed by a separator, so
// leaving adds none.
const std::string kPath40 = "C:\\" + Repeat('A', 36) + "\\";  // 40 characters
// Exactly the maximum length and without a closing separator, so any separator added goes beyond
// the 79 characters.
const std::string kPath79 = "C:\\" + Repeat('B', 76);         // 79, no backslash

// Leaving closes the path with a separator, so even an empty one becomes "\". The exception is a
// full path that leaves by itself: on End or Ins the 79 characters come back unchanged, while
// Enter appends the separator and returns 80. Unlike in the plain field, Right at the end adds no
// spaces. Esc returns an empty text with nothing appended.
INSTANTIATE_TEST_SUITE_P(
    KeyTable, EditPathKeys,
    ::testing::Values(EditCase{"EnterAppendsBackslash", "C:\\FD", "\r", "C:\\FD\\", common::kNavNext},
                      EditCase{"EmptyBecomesBackslash", "", "\r", "\\", common::kNavNext},
                      EditCase{"EmptiedBecomesBackslash", "C:\\FD\\", "<E>\b\b\b\b\b\b\r", "\\", common::kNavNext},
                      EditCase{"KeptBackslashNotDoubled", "C:\\FD\\", "<F10>", "C:\\FD\\", common::kNavAccept},
                      EditCase{"FirstPrintableReplaces", kPath40, "x\r", "x\\", common::kNavNext},
                      EditCase{"RightNeverLengthens", "AB", "<R><R>\r", "AB\\", common::kNavNext},
                      EditCase{"HomeThenInsert", "FD\\", "<H>C:\\\r", "C:\\FD\\", common::kNavNext},
                      EditCase{"DelAfterHome", "XC:\\", "<H><D>\r", "C:\\", common::kNavNext},
                      EditCase{"FullPathLeavesOnEndUnchanged", kPath79, "<E>", kPath79, common::kNavNext},
                      EditCase{"FullPathLeavesOnIns", kPath79, "<I>", kPath79, common::kNavNext},
                      EditCase{"FullPathGetsBackslashOnEnter", kPath79, "\r", kPath79 + "\\", common::kNavNext},
                      // A folder written with '/' and no '\\' is closed with '/'; either closes a path.
                      EditCase{"SlashesGetASlash", "/srv/bbs", "\r", "/srv/bbs/", common::kNavNext},
                      EditCase{"RelativeSlashesGetASlash", "bbs/data", "\r", "bbs/data/", common::kNavNext},
                      EditCase{"MixedGetsABackslash", "/srv\\bbs", "\r", "/srv\\bbs\\", common::kNavNext},
                      EditCase{"ClosingSlashKept", "C:\\FD/", "\r", "C:\\FD/", common::kNavNext},
                      EditCase{"HostRootKept", "/", "\r", "/", common::kNavNext},
                      EditCase{"HomeClosesWithASlash", "/srv", "<H>\r", "/srv/", common::kNavNext},
                      EditCase{"Up", "C:\\", "<Up>", "C:\\", common::kNavPrevious},
                      EditCase{"PgUp", "C:\\", "<PU>", "C:\\", common::kNavFirst},
                      EditCase{"PgDn", "C:\\", "<PD>", "C:\\", common::kNavLast},
                      EditCase{"Tab", "C:\\", "\t", "C:\\", common::kNavNext},
                      EditCase{"ShiftTabAndF1Ignored", "C:\\", "<ST><F1>\r", "C:\\", common::kNavNext},
                      EditCase{"Esc", "C:\\FD", "<H>\x1b", "", common::kNavAbandon}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(FieldEditorTest, PathHomeShowsTheBackslashAtOnce) {
  Path("C:\\FD", "<H>\r");
  // Before any key the path is shown as given; the separator appears once Home is handled, not
  // only on leaving.
  EXPECT_EQ(CellsAtKey(0, 6), "C:\\FD ");
  EXPECT_EQ(CellsAtKey(1, 7), "C:\\FD\\ ");
  EXPECT_EQ(CursorCellAtKey(1), 1);
}

TEST_F(FieldEditorTest, PathLeftAppendsTheBackslash) {
  Path("C:\\FD", "<L><L>\x1b");
  EXPECT_EQ(CellsAtKey(1, 7), "C:\\FD\\ ");
  // The cursor went from after the text onto its last letter.
  EXPECT_EQ(CursorCellAtKey(1), 5);
  // The appended separator took cell 6, where the cursor had been, so the two Lefts pass over D
  // and F without stopping on it.
  EXPECT_EQ(CursorCellAtKey(2), 4);
}

TEST_F(FieldEditorTest, LongPathOpensScrolledToItsEnd) {
  Path(kPath40, "<H>\r");
  // Offset 16: characters 17 to 40 in the window, the cursor in its 25th cell.
  EXPECT_EQ(CellsAtKey(0, 25), kPath40.substr(16) + " ");
  // The cursor stands after the text at position 41, and 41 - 16 puts it in the last cell of the
  // view.
  EXPECT_EQ(CursorCellAtKey(0), 25);
  EXPECT_EQ(CellsAtKey(1, 25), kPath40.substr(0, 25));
  EXPECT_EQ(CursorCellAtKey(1), 1);
  EXPECT_EQ(result, kPath40);
}

TEST_F(FieldEditorTest, FirstPrintableKeyOnAScrolledPathStartsAtTheLeftEdge) {
  // Replacing the text must also reset the scroll offset from 16 to 0, or the x would lie outside
  // the view.
  Path(kPath40, "x\r");
  EXPECT_EQ(CellsAtKey(1, 26), "x  " + Repeat(kFill, 22) + " ");  // the typed space, then the view's
  EXPECT_EQ(CursorCellAtKey(1), 2);
  EXPECT_EQ(result, "x\\");
}

TEST_F(FieldEditorTest, LeftScrollsTheViewBackAtTheEdge) {
  // From the 25th cell, 24 Lefts reach cell 1 (pos 17); the next one scrolls.
  std::string keys;
  for (int i = 0; i < 25; ++i) keys += "<L>";
  Path(kPath40, keys + "\r");
  // Snapshot 24 is taken after 24 Lefts, from position 41 down to 17, still at offset 16. The next
  // Left keeps the cursor in cell 1 and lowers the offset to 15, so the view begins with character
  // 16.
  EXPECT_EQ(CursorCellAtKey(24), 1);
  EXPECT_EQ(CellsAtKey(24, 1), kPath40.substr(16, 1));
  EXPECT_EQ(CursorCellAtKey(25), 1);
  EXPECT_EQ(CellsAtKey(25, 2), kPath40.substr(15, 2));
}

TEST_F(FieldEditorTest, RightAndTypingScrollWithTheCursorInPlace) {
  // Home, then 30 Rights: the cursor reaches the window's edge and stays there.
  std::string keys = "<H>";
  for (int i = 0; i < 30; ++i) keys += "<R>";
  Path(kPath40, keys + "\r");
  EXPECT_EQ(CursorCellAtKey(25), 25);  // pos 25, no scroll yet
  EXPECT_EQ(CursorCellAtKey(26), 25);  // pos 26, offset 1
  // After Home and 30 Rights the position is 31; with the cursor held in cell 25 the offset is 6.
  EXPECT_EQ(CellsAtKey(31, 25), kPath40.substr(6, 25));
}

TEST_F(FieldEditorTest, TypingIntoAFullPathReplacesTheLastCharacter) {
  const std::string full = "C:\\" + Repeat('C', 75) + "\\";  // 79 characters
  // The leading Left matters: as first key it keeps the text, which a letter would replace, and it
  // moves the cursor onto character 79. There a, b and c overwrite each other in turn, so only c
  // remains, and Enter appends the separator as the 80th character.
  Path(full, "<L>abc\r");
  const auto& snaps = presenter.Snapshots();
  ASSERT_EQ(snaps.size(), 5u);
  int cell = CursorCellAtKey(1);
  EXPECT_EQ(CursorCellAtKey(2), cell);
  EXPECT_EQ(CursorCellAtKey(3), cell);
  EXPECT_EQ(CursorCellAtKey(4), cell);
  EXPECT_EQ(result, full.substr(0, 78) + "c\\");
}

TEST_F(FieldEditorTest, PathFillCoversTheWindowOnly) {
  Path("C:\\", "\x1b");
  // The text and the blank cell under the cursor take 4 cells and the fill 21; cell 26 is outside
  // the view although the path could hold 79 characters.
  EXPECT_EQ(CellsAtKey(0, 26), "C:\\ " + Repeat(kFill, 21) + " ");
}

TEST(TextHelpers, SpacesUpperAsciiStripTrailing) {
  EXPECT_EQ(common::Spaces(0), "");
  EXPECT_EQ(common::Spaces(3), "   ");
  // Only ASCII letters change: the byte 0xE4 stays as it is, and so does '{', which follows 'z' in
  // the code table and would show a range check that goes one too far.
  EXPECT_EQ(common::UpperAscii("c:\\fd\\stat\xe4z{"), "C:\\FD\\STAT\xe4Z{");
  EXPECT_EQ(common::StripTrailing("C:\\\\\\", '\\'), "C:");
  // Every trailing match is removed, so a text made only of them becomes empty.
  EXPECT_EQ(common::StripTrailing("\\\\", '\\'), "");
  EXPECT_EQ(common::StripTrailing("a b  ", ' '), "a b");
}

// A leading '/' marks a host path, whose case matters on Linux. Slashes further in do not count:
// "sub/dir/" is still put in upper case.
TEST(TextHelpers, PathCaseKeepsAHostPathAsWritten) {
  EXPECT_EQ(common::PathCase("/srv/Bbs/data/"), "/srv/Bbs/data/");
  EXPECT_EQ(common::PathCase("c:\\fd\\"), "C:\\FD\\");
  EXPECT_EQ(common::PathCase("sub/dir/"), "SUB/DIR/");
  EXPECT_EQ(common::PathCase(""), "");
}

}  // namespace
