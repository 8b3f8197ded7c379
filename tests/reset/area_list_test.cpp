#include "reset/area_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "helpers/test_board.h"
#include "platform/dos_file.h"

namespace {

// A reader over a real file holding `text`.
class FileReader {
 public:
  explicit FileReader(std::string_view text) {
    test_helpers::WriteText(dir_ / "AREAS.TLM", text);
    platform::Handle handle = platform::kNoHandle;
    EXPECT_EQ(platform::OpenFile(dir_ / "AREAS.TLM", platform::kOpenReadWriteCompat, handle), 0);
    reader_ = std::make_unique<reset::DosTextReader>(handle);
  }
  reset::DosTextReader& operator*() { return *reader_; }
  reset::DosTextReader* operator->() { return reader_.get(); }

 private:
  test_helpers::TempDir dir_;
  std::unique_ptr<reset::DosTextReader> reader_;
};

bool HeaderOk(const std::string& text) {
  FileReader reader(text);
  return reset::CheckAreaListHeader(*reader);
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
      {"Title\n;Areas\n!C:\\JAM\\A A\n", true},  // edited on Linux
      {"Title\r;Areas\r", true},
      {"Title\n\n;Areas\n", false},        // LF LF is two line ends: line 2 is empty
      {"Title\r\n\x1a;Areas\r\n", false},  // Ctrl-Z ends the file
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderOk(c.text), c.ok) << c.text;
}

TEST(AreaListReader, LineEndsCtrlZAndLongLines) {
  std::string longLine(300, 'a');
  FileReader reader("one\r\ntwo\rthree\nfour\r\n" + longLine + "\r\nlast\x1aignored");
  EXPECT_EQ(reader->ReadLine().text, "one");
  EXPECT_EQ(reader->ReadLine().text, "two");
  EXPECT_EQ(reader->ReadLine().text, "three");
  EXPECT_EQ(reader->ReadLine().text, "four");
  reset::TextLine cut = reader->ReadLine();
  EXPECT_EQ(cut.text, std::string(255, 'a'));
  EXPECT_TRUE(cut.cutInWord);
  EXPECT_FALSE(reader->AtEnd());
  EXPECT_EQ(reader->ReadLine().text, "last");
  EXPECT_TRUE(reader->AtEnd());
  EXPECT_EQ(reader->Close(), 0);
}

// LF, CR LF and CR end a line alike, mixed in one file; CR LF is one line
// end, LF CR two (an empty line between). No line is ever joined to the next.
TEST(AreaListReader, EveryLineEndEndsALineAndNoneJoinsTwo) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\nc\n", {"a", "b", "c"}},         {"a\r\nb\r\nc\r\n", {"a", "b", "c"}}, {"a\rb\rc\r", {"a", "b", "c"}},
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}}, {"a\n\rb", {"a", "", "b"}},           {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},           {"a\r\r\nb", {"a", "", "b"}},         {"a\nb\x1a\nc", {"a", "b"}},
  };
  for (const Case& c : cases) {
    FileReader reader(c.text);
    std::vector<std::string> lines;
    while (!reader->AtEnd()) lines.push_back(reader->ReadLine().text);
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text);
  }
}

// A line end split between two blocks is one line end whichever it is.
TEST(AreaListReader, CrLfAcrossABlockBoundaryIsOneLineEnd) {
  constexpr std::size_t kBlock = 64 * 1024;
  for (const char* end : {"\r\n", "\n", "\r"}) {
    FileReader reader(std::string(kBlock - 1, 'x') + end + "second\nthird");
    EXPECT_EQ(reader->ReadLine().text, std::string(255, 'x'));
    EXPECT_EQ(reader->ReadLine().text, "second");
    EXPECT_EQ(reader->ReadLine().text, "third");
    EXPECT_TRUE(reader->AtEnd());
  }
}

// Whether the last word of a long line was cut depends on the characters at
// the limit: a blank on either side of it means every kept word is whole.
TEST(AreaListReader, TellsAWordCutAtTheLimit) {
  struct Case {
    std::string line;
    bool cutInWord;
  } cases[] = {
      {std::string(255, 'a'), false},  // exactly at the limit
      {std::string(256, 'a'), true},
      {std::string(255, 'a') + " NAME", false},  // the blank is the first dropped character
      {std::string(254, 'a') + " NAME", false},  // the blank is the last kept one
      {std::string(250, 'a') + " " + std::string(9, 'b'), true},
  };
  for (const Case& c : cases) {
    FileReader reader(c.line + "\r\nnext\r\n");
    reset::TextLine line = reader->ReadLine();
    EXPECT_EQ(line.text, c.line.substr(0, 255));
    EXPECT_EQ(line.cutInWord, c.cutInWord) << c.line.size();
    EXPECT_EQ(reader->ReadLine().text, "next");
  }
}

// The file is read in blocks of 64 KB; a line end split between two blocks
// is still one line end.
TEST(AreaListReader, LineEndAcrossABlockBoundary) {
  constexpr std::size_t kBlock = 64 * 1024;
  FileReader reader("T\r\n;\r\n" + std::string(kBlock - 7, 'x') + "\r\nsecond\r\n");
  reset::CheckAreaListHeader(*reader);
  EXPECT_EQ(reader->ReadLine().text, std::string(255, 'x'));
  EXPECT_EQ(reader->ReadLine().text, "second");
  EXPECT_TRUE(reader->AtEnd());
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
  test_helpers::TempDir dir;
  test_helpers::MakeDirs(dir / "fido");
  test_helpers::WriteText(dir / "fido/17.msg", "x");
  test_helpers::MakeDirs(dir / "empty");
  std::string fido = dir / "fido/";
  std::string empty = dir / "empty/";
  // Only ordinary files count: a hidden one, a folder, a FIFO and a link to
  // nothing do not; a link to a file does.
  test_helpers::MakeDirs(dir / "others/1.MSG");
  test_helpers::WriteText(dir / "others/.2.msg", "x");
  ASSERT_EQ(::mkfifo((dir / "others/3.msg").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "others/4.msg").c_str()), 0);
  test_helpers::MakeDirs(dir / "linked");
  ASSERT_EQ(::symlink((dir / "fido/17.msg").c_str(), (dir / "linked/5.msg").c_str()), 0);
  std::string others = dir / "others/";
  std::string linked = dir / "linked/";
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
      {others, "XXX"},
      {linked, "F" + linked},
      {"JC:\\JAM\\AREA1", "XXX"},  // a letter: searched as a Fido folder
      {";comment", ";comment"},
  };
  for (const Case& c : cases) EXPECT_EQ(reset::AreaLocation(c.word, hudson), c.location) << c.word;
}

TEST(AreaClassification, NumbersCountOnlyTakenLinesAndNamesAreCut) {
  std::uint32_t count = 0;
  reset::AreaEntry entry;
  const std::string hudson = "C:\\RA\\MSGBASE\\";
  EXPECT_TRUE(reset::ClassifyAreaLine({"!C:\\JAM\\A A"}, hudson, count, entry));
  EXPECT_EQ(entry.number, 1u);
  EXPECT_FALSE(reset::ClassifyAreaLine({"; comment"}, hudson, count, entry));
  EXPECT_FALSE(reset::ClassifyAreaLine({""}, hudson, count, entry));
  EXPECT_FALSE(reset::ClassifyAreaLine({"    "}, hudson, count, entry));
  EXPECT_FALSE(reset::ClassifyAreaLine({"#junk X"}, hudson, count, entry));
  EXPECT_TRUE(reset::ClassifyAreaLine({"$C:\\SQ\\B ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, hudson, count, entry));
  EXPECT_EQ(entry.number, 2u);
  EXPECT_EQ(entry.name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(entry.location, "SC:\\SQ\\B");
  EXPECT_EQ(count, 2u);
}

}  // namespace

namespace {

// A first word longer than the line may hold is taken by its kind and marked
// as not fitting; what is left of it is never searched or opened.
TEST(AreaClassification, AWordCutAtTheLimitDoesNotFit) {
  test_helpers::TempDir dir;
  const std::string hudson = "C:\\RA\\MSGBASE\\";
  const std::string path254 = "C:\\" + std::string(251, 'P');
  struct Case {
    std::string line;
    bool taken;
    char kind;
    bool fits;
  } cases[] = {
      {"!" + path254 + " NAME", true, 'J', true},  // word 1 ends at the limit
      {"!" + path254 + "X NAME", true, 'J', false},
      {"$" + path254 + "XY", true, 'S', false},
      {std::string(300, '1') + " BOARD", true, 'H', false},
      {"C:\\" + std::string(300, 'F') + "\\ FIDO", true, 'F', false},
      {dir.path() + "/" + std::string(300, 'F') + "/ FIDO", true, 'F', false},
      {";" + std::string(300, 'c'), false, 0, false},  // a long comment is still a comment
  };
  for (const Case& c : cases) {
    FileReader reader(c.line + "\r\n");
    std::uint32_t count = 0;
    reset::AreaEntry entry;
    ASSERT_EQ(reset::ClassifyAreaLine(reader->ReadLine(), hudson, count, entry), c.taken) << c.line;
    if (!c.taken) continue;
    EXPECT_EQ(entry.location[0], c.kind) << c.line;
    EXPECT_EQ(entry.fits, c.fits) << c.line;
  }
}

// A Hudson location is the board text followed by the configured folder; when
// the two together are longer than a path may be, the area does not fit.
TEST(AreaClassification, HudsonLocationLongerThanAPathDoesNotFit) {
  std::uint32_t count = 0;
  reset::AreaEntry entry;
  const std::string hudson(79, 'H');
  ASSERT_TRUE(reset::ClassifyAreaLine({std::string(176, '1') + " B"}, hudson, count, entry));
  EXPECT_TRUE(entry.fits);  // 176 + 79 = 255
  ASSERT_TRUE(reset::ClassifyAreaLine({std::string(177, '1') + " B"}, hudson, count, entry));
  EXPECT_FALSE(entry.fits);
}

}  // namespace
