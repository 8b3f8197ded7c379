// How msgtool names areas, and the files and counters the back-ends
// describe, from files laid out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "tools/msgtool/area_files.h"
#include "tools/msgtool/area_spec.h"

namespace {

using msgtool::AreaSpec;
using test_helpers::Bytes;

// A kind of 0 changes what the last field means: it is then a piece of the error text to search
// for, not a path to compare in full.
struct SpecCase {
  const char* text;
  char kind;             // 0: refused
  const char* basePath;  // or a piece of the reason
};

TEST(MsgtoolAreaSpec, EveryFormOfAnAreaNamesItsBackEndAndPath) {
  const std::vector<SpecCase> cases{
      {"jam:/srv/jam/netmail", 'J', "/srv/jam/netmail"},
      {"JAM:C:\\JAM\\NETMAIL", 'J', "C:\\JAM\\NETMAIL"},
      {"squish:/srv/sq/local", 'S', "/srv/sq/local"},
      {"hudson:1:/srv/ra/msgbase", 'H', "001/srv/ra/msgbase/"},
      {"hudson:200:C:\\RA\\", 'H', "200C:\\RA\\"},
      {"fido:/srv/fd/mail", 'F', "/srv/fd/mail/"},
      {"fido:C:\\FD\\MAIL\\", 'F', "C:\\FD\\MAIL\\"},
      // The first word of an area list line.
      {"!C:\\JAM\\NETMAIL", 'J', "C:\\JAM\\NETMAIL"},
      {"$/srv/sq/local", 'S', "/srv/sq/local"},
      {"001/srv/ra/msgbase/", 'H', "001/srv/ra/msgbase/"},
      {"/srv/fd/mail/", 'F', "/srv/fd/mail/"},
      {"C:\\FD\\MAIL\\", 'F', "C:\\FD\\MAIL\\"},
      // A JAM file names its base, as a Squish file does.
      {"jam:/srv/jam/netmail.JHR", 'J', "/srv/jam/netmail"},
      {"jam:/srv/jam/netmail.jdx", 'J', "/srv/jam/netmail"},
      {"jam:/srv/jam/netmail.1", 'J', "/srv/jam/netmail.1"},
      {"jam:/srv/jam/.JHR", 'J', "/srv/jam/.JHR"},
      // Refused, with the reason.
      {"foo:/x", 0, "unknown kind 'foo'"},
      {"Sqish:C:\\SQ\\X", 0, "unknown kind 'Sqish'"},
      {"", 0, "empty"},
      {"jam:", 0, "no path"},
      {"hudson:0:/srv/ra", 0, "from 1 to 200"},
      {"hudson:201:/srv/ra", 0, "from 1 to 200"},
      {"hudson:x:/srv/ra", 0, "from 1 to 200"},
      {"hudson:1:", 0, "folder"},
      {"hudson:/srv/ra", 0, "hudson:BOARD:DIR"},
      {"001", 0, "followed by the folder"},
      {"-5", 0, "followed by the folder"},
      {"12/srv/ra", 0, "three digits"},
      {"!", 0, "no path"},
      {"jam:/a b", 'J', "/a b"},
      {"/a b", 0, "one word"},
  };
  for (const SpecCase& c : cases) {
    // Both are new for each case, so a path or reason left by an earlier one can't make a later
    // check pass.
    AreaSpec spec;
    std::string problem;
    const bool taken = msgtool::ParseAreaSpec(c.text, spec, problem);
    EXPECT_EQ(taken, c.kind != 0) << c.text << ": " << problem;
    if (taken) {
      EXPECT_EQ(spec.kind, c.kind) << c.text;
      EXPECT_EQ(spec.basePath, c.basePath) << c.text;
    } else {
      EXPECT_NE(problem.find(c.basePath), std::string::npos) << c.text << ": " << problem;
    }
  }
}

// The record is built by hand: the total is at offset 4 and board b at 4 + 2 * b, two bytes each.
// Board 200 is thus at 404 and ends the record at 406 bytes. The total of 12 is the sum 5 + 6 + 1.
TEST(MsgtoolAreaFiles, HudsonBoardCountsComeFromTheInformationRecord) {
  test_helpers::TempDir dir;
  Bytes info(406, 0);
  test_helpers::PutU16(info, 4, 12);           // messageCount
  test_helpers::PutU16(info, 4 + 2 * 1, 5);    // board 1
  test_helpers::PutU16(info, 4 + 2 * 7, 6);    // board 7
  test_helpers::PutU16(info, 4 + 2 * 200, 1);  // board 200
  test_helpers::WriteBytes(dir / "msginfo.bbs", info);
  auto base = msgbase::NewMessageBase('H');
  ASSERT_NE(base, nullptr);
  // The path selects board 7, yet the counts cover the whole base: boards 1, 7 and 200 are
  // returned, in rising order, and boards with a zero count are left out.
  base->SetBasePath("007" + dir / "");
  const auto counts = base->Describe().boardCounts;
  EXPECT_EQ(counts, (std::vector<std::pair<int, std::uint16_t>>{{1, 5}, {7, 6}, {200, 1}}));
  std::int32_t messageFiles = -1;
  const auto files = msgtool::BaseFiles({'H', "007" + dir / ""}, messageFiles);
  // Only files that exist are listed, and the test wrote just one of the base's files.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, dir / "msginfo.bbs");
  EXPECT_EQ(files[0].size, 406);
}

// The three numbered files are counted whatever the case of their extension. Of the other two,
// lastread is listed as part of the base, while notes.txt is neither counted nor listed.
TEST(MsgtoolAreaFiles, FidoMessageFilesAreCountedNotListed) {
  test_helpers::TempDir dir;
  for (const char* name : {"1.msg", "2.MSG", "17.msg", "notes.txt", "lastread"}) {
    test_helpers::WriteText(dir / name, "x");
  }
  std::int32_t messageFiles = 0;
  const auto files = msgtool::BaseFiles({'F', dir / ""}, messageFiles);
  EXPECT_EQ(messageFiles, 3);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, dir / "lastread");
}

}  // namespace

namespace {

TEST(MsgtoolAreaSpec, APathFitsWhenTheBackEndKeepsItWhole) {
  const std::string cwd = platform::CurrentDirectory();
  // The relative cases below compute 254 minus this length in an unsigned type. The bound keeps
  // the result well above zero, where a longer folder name would wrap it to a huge string length.
  ASSERT_LT(cwd.size(), 200u);
  struct FitCase {
    char kind;
    std::string basePath;
    bool fits;
  };
  // The cases come in pairs around the limit of 255. For Fido, a slash, 253 letters and the
  // closing slash make 255, and one letter more is refused. For a relative Squish path the current
  // folder counts too: if it has 20 characters, they make 255 with a slash and 234 letters.
  const std::vector<FitCase> cases{
      {'J', "/" + std::string(254, 'j'), true},
      {'J', "/" + std::string(255, 'j'), false},
      {'F', "/" + std::string(253, 'f') + "/", true},
      {'F', "/" + std::string(254, 'f') + "/", false},
      // Hudson counts its folder, not the board before it.
      {'H', "001/" + std::string(253, 'h') + "/", true},
      {'H', "001/" + std::string(254, 'h') + "/", false},
      // Squish keeps the path from the root, without the extension.
      {'S', "/" + std::string(254, 's') + ".SQD", true},
      {'S', "/" + std::string(255, 's') + ".SQD", false},
      {'S', std::string(254 - cwd.size(), 's'), true},
      {'S', std::string(255 - cwd.size(), 's'), false},
  };
  for (const FitCase& c : cases) {
    std::string problem;
    // The length is printed in place of the path, which would be some 250 equal letters.
    EXPECT_EQ(msgtool::PathFitsBackEnd({c.kind, c.basePath}, problem), c.fits) << c.kind << " " << c.basePath.size();
    if (!c.fits) {
      EXPECT_NE(problem.find("takes at most 255"), std::string::npos) << problem;
    }
  }
}

}  // namespace
