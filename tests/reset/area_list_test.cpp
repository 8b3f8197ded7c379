#include "reset/area_list.h"

#include <gtest/gtest.h>

#include "support_lib/test_board.h"

namespace {

bool HeaderOk(const std::string& text) {
  reset::DosTextReader reader(text);
  return reset::CheckAreaListHeader(reader);
}

TEST(AreaListHeader, SecondLineMustBeginWithSemicolon) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"Title\r\n;Areas\r\n", true},
      {"\r\n;\r\n", true},
      {"Title\r;x", true},
      {"Title\r\n ;Areas\r\n", false},  // blank before ';'
      {"Title\r\n\r\n;x\r\n", false},   // empty line 2
      {"Title\r\n", false},             // one line
      {"", false},
      {"Title\n;Areas\n!C:\\JAM\\A A\n", false},  // LF only: one long line 1
      {"Title\r\n\x1a;Areas\r\n", false},         // Ctrl-Z ends the file
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderOk(c.text), c.ok) << c.text;
}

TEST(AreaListReader, LineEndsCtrlZAndLongLines) {
  std::string longLine(300, 'a');
  reset::DosTextReader reader("one\r\ntwo\rthree\nstill three\r\n" + longLine + "\r\nlast\x1aignored");
  EXPECT_EQ(reader.ReadLine(), "one");
  EXPECT_EQ(reader.ReadLine(), "two");
  EXPECT_EQ(reader.ReadLine(), "three\nstill three");
  EXPECT_EQ(reader.ReadLine(), std::string(255, 'a'));
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "last");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(AreaWords, BlanksSeparateTabsDoNot) {
  EXPECT_EQ(reset::AreaWord("!C:\\JAM\\A   NETMAIL extra", 1), "!C:\\JAM\\A");
  EXPECT_EQ(reset::AreaWord("!C:\\JAM\\A   NETMAIL extra", 2), "NETMAIL");
  EXPECT_EQ(reset::AreaWord("!C:\\JAM\\A\tNETMAIL", 1), "!C:\\JAM\\A\tNETMAIL");
  EXPECT_EQ(reset::AreaWord("!C:\\JAM\\A\tNETMAIL", 2), "");
  EXPECT_EQ(reset::AreaWord("   ", 1), "");
  EXPECT_EQ(reset::AreaWord("  lead  second", 2), "second");
}

TEST(AreaClassification, KindsAndLocations) {
  testing_board::TempDir dir;
  testing_board::MakeDirs(dir / "fido");
  testing_board::WriteText(dir / "fido/17.msg", "x");
  testing_board::MakeDirs(dir / "empty");
  std::string fido = dir / "fido/";
  std::string empty = dir / "empty/";
  const std::string hudson = "C:\\RA\\MSGBASE\\";
  struct Case {
    std::string word;
    std::string location;
  } cases[] = {
      {"!C:\\JAM\\AREA1", "JC:\\JAM\\AREA1"},
      {"$C:\\SQUISH\\LOCAL", "SC:\\SQUISH\\LOCAL"},
      {"123", "H123C:\\RA\\MSGBASE\\"},
      {"-5", "H-5C:\\RA\\MSGBASE\\"},
      {"+7", "H+7C:\\RA\\MSGBASE\\"},
      {"12a", "12a"},
      {"-", "-"},
      {fido, "F" + fido},
      {empty, "XXX"},
      {"JC:\\JAM\\AREA1", "XXX"},  // a letter: searched as a Fido folder
      {";comment", ";comment"},
  };
  for (const Case& c : cases) EXPECT_EQ(reset::AreaLocation(c.word, hudson), c.location) << c.word;
}

TEST(AreaClassification, NumbersCountOnlyTakenLinesAndNamesAreCut) {
  std::uint32_t count = 0;
  reset::AreaEntry entry;
  const std::string hudson = "C:\\RA\\MSGBASE\\";
  EXPECT_TRUE(reset::ClassifyAreaLine("!C:\\JAM\\A A", hudson, count, entry));
  EXPECT_EQ(entry.number, 1u);
  EXPECT_FALSE(reset::ClassifyAreaLine("; comment", hudson, count, entry));
  EXPECT_FALSE(reset::ClassifyAreaLine("", hudson, count, entry));
  EXPECT_FALSE(reset::ClassifyAreaLine("    ", hudson, count, entry));
  EXPECT_FALSE(reset::ClassifyAreaLine("#junk X", hudson, count, entry));
  EXPECT_TRUE(reset::ClassifyAreaLine("$C:\\SQ\\B ABCDEFGHIJKLMNOPQRSTUVWXYZ", hudson, count, entry));
  EXPECT_EQ(entry.number, 2u);
  EXPECT_EQ(entry.name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(entry.location, "SC:\\SQ\\B");
  EXPECT_EQ(count, 2u);
}

}  // namespace
