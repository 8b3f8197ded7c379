// The area lists of four kinds read from real files: what each line names,
// and where a file that is no list, or a broken one, is told wrong.
#include "config/area_lists/area_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/platform_test_env.h"
#include "helpers/test_board.h"

namespace {

using config::AreaListForm;
using test_helpers::TempDir;
using test_helpers::WriteText;

// One area the reader must report. The kind is 'J' for Jam, 'S' for Squish, 'F' for a folder of
// messages, 'H' for a Hudson board and 0 for an area passed through, whose path is empty. The
// board is 0 unless the kind is 'H'.
struct Expected {
  std::string tag;
  char kind;
  std::string path;
  int board;
  std::size_t line;
  std::string file;  // the file it stands in, relative; empty: the list itself
};

struct ListCase {
  const char* name;
  AreaListForm form;
  std::string text;
  std::vector<Expected> areas;
};

// A board with drive C on it: a Fido folder with a message, an empty one,
// and an include file for fidoconfig.
class AreaListsTest : public ::testing::TestWithParam<ListCase> {
 protected:
  AreaListsTest() : drives_("TALLIMO_DRIVES", "C=" + dir_ / "c") {
    test_helpers::MakeDirs(dir_ / "c/FD/MAIL");
    // NEW stays without a message and GONE is not made: the Tallimo list names MAIL, NEW and GONE,
    // and the first two are expected as areas while GONE is left out.
    test_helpers::MakeDirs(dir_ / "c/FD/NEW");
    WriteText(dir_ / "c/FD/MAIL/1.MSG", std::string(190, '\0'));
    test_helpers::MakeDirs(dir_ / "etc/areas");
    WriteText(dir_ / "etc/areas/more", "# included\n  EchoArea\tINCLUDED  /m/inc  -b squish\n");
  }

  // Declared before drives_, whose initializer uses its path; members are destroyed in reverse
  // order, so the folder outlives the mapping to it.
  TempDir dir_;
  test_helpers::ScopedEnv drives_;
};

TEST_P(AreaListsTest, ReadsEveryAreaWithItsKindPathAndLine) {
  const ListCase& c = GetParam();
  const std::string file = dir_ / "etc/list";
  WriteText(file, c.text);
  config::AreaListSettings settings;
  // A Hudson line gives a board number and a tag but no path, so the area's path has to come from
  // here.
  settings.hudsonFolder = "/srv/ra/msgbase/";
  config::AreaList list;
  config::ListPlace where;
  std::string problem;
  ASSERT_TRUE(config::ReadAreaList(file, settings, list, where, problem))
      << config::PlaceText(where) << ": " << problem;
  EXPECT_EQ(list.form, c.form);
  // Fatal on a mismatch, because the loop indexes list.areas by the expected count and would read
  // past its end if areas were missing.
  ASSERT_EQ(list.areas.size(), c.areas.size());
  for (std::size_t i = 0; i < c.areas.size(); ++i) {
    const Expected& want = c.areas[i];
    const config::ListedArea& got = list.areas[i];
    SCOPED_TRACE(want.tag);
    EXPECT_EQ(got.tag, want.tag);
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.board, want.board);
    EXPECT_EQ(got.place.line, want.line);
    EXPECT_EQ(got.place.file, want.file.empty() ? file : dir_ / want.file);
    EXPECT_EQ(got.problem, "");
  }
}

const ListCase kLists[] = {
    {"tallimo_crlf",
     AreaListForm::kTallimo,
     "Areas of the board\r\n;\r\n"
     "!C:\\JAM\\GENERAL GENERAL Some words\r\n"
     "$C:\\SQUISH\\LOCAL   LOCAL\r\n"
     "; a comment\r\n"
     "\r\n"
     "001 HUDSON_1\r\n"
     "C:\\FD\\MAIL\\ FIDOMAIL\r\n"
     "C:\\FD\\NEW\\ NEWAREA\r\n"
     "C:\\FD\\GONE\\ GONE\r\n",
     {{"GENERAL", 'J', "C:\\JAM\\GENERAL", 0, 3, ""},
      {"LOCAL", 'S', "C:\\SQUISH\\LOCAL", 0, 4, ""},
      {"HUDSON_1", 'H', "/srv/ra/msgbase/", 1, 7, ""},
      {"FIDOMAIL", 'F', "C:\\FD\\MAIL\\", 0, 8, ""},
      {"NEWAREA", 'F', "C:\\FD\\NEW\\", 0, 9, ""}}},
    {"tallimo_lf", AreaListForm::kTallimo, "T\n;\n!/j/a A\n", {{"A", 'J', "/j/a", 0, 3, ""}}},
    {"fidoconfig",
     AreaListForm::kFidoconfig,
     "# husky config\n"
     "set BASE=/var/spool/ftn/msg\n"
     "Address 2:5020/1\n"
     "NetmailArea NetMail [BASE]/netmail -b Squish\n"
     "EchoArea  FIDOTEST\t[BASE]/fidotest   -b Jam -a 2:5020/1 -d \"test # area\" 2:5020/2  # the test area\n"
     "ECHOAREA R50.SYSOP C:\\FIDO\\MSG\\R50SYS -B JAM\n"
     "echoarea PLAIN /m/plain\n"
     "EchoArea PASS1 passthrough\n"
     "EchoArea PASS2 /m/pass2 -b Jam -pass\n"
     "   # EchoArea COMMENTED /m/x -b Jam\n"
     "LocalArea LOCAL /m/local -b jam\n"
     "BadArea BAD /m/bad\n"
     "include areas/more\n"
     "DupeArea DUPES /m/dupes -b Squish\n",
     {{"NetMail", 'S', "/var/spool/ftn/msg/netmail", 0, 4, ""},
      {"FIDOTEST", 'J', "/var/spool/ftn/msg/fidotest", 0, 5, ""},
      {"R50.SYSOP", 'J', "C:\\FIDO\\MSG\\R50SYS", 0, 6, ""},
      {"PLAIN", 'F', "/m/plain", 0, 7, ""},
      {"PASS1", 0, "", 0, 8, ""},
      {"PASS2", 0, "", 0, 9, ""},
      {"LOCAL", 'J', "/m/local", 0, 11, ""},
      {"BAD", 'F', "/m/bad", 0, 12, ""},
      {"INCLUDED", 'S', "/m/inc", 0, 2, "etc/areas/more"},
      {"DUPES", 'S', "/m/dupes", 0, 14, ""}}},
    {"crashmail",
     AreaListForm::kCrashmail,
     "; CrashMail II\r\n"
     "SYSOP \"Johan\"\r\n"
     "NETMAIL \"NETMAIL\" 2:200/108.7 JAM \"/var/spool/ftn/msg/NETMAIL\"\r\n"
     "AREA \"BAD\" 2:200/108.7 MSG \"/var/spool/ftn/msg/bad\"\r\n"
     "AREA \"DEFAULT_A\" 2:200/108.7 JAM \"/var/spool/ftn/msg/%a\"\r\n"
     ";AREA \"OLD\" 2:200/108.7 JAM \"/old\"\r\n"
     "area   \"R20_INTRESSE\"  2:200/108.7   jam  \"C:\\MSG\\R20 INT\"\r\n"
     "EXPORT %2:200/100.0\r\n"
     "AREA \"PASSING\" 2:200/108.7\r\n"
     "LOCALAREA \"LOCAL\" 2:200/108.7 MSG \"/m/local\"\r\n",
     {{"NETMAIL", 'J', "/var/spool/ftn/msg/NETMAIL", 0, 3, ""},
      {"BAD", 'F', "/var/spool/ftn/msg/bad", 0, 4, ""},
      {"R20_INTRESSE", 'J', "C:\\MSG\\R20 INT", 0, 7, ""},
      {"PASSING", 0, "", 0, 9, ""},
      {"LOCAL", 'F', "/m/local", 0, 10, ""}}},
    {"areas_bbs",
     AreaListForm::kAreasBbs,
     "The Board ! John Sysop\n"
     "C:\\MSG\\NETMAIL NETMAIL\n"
     "; echo areas\n"
     "!C:\\JAM\\FIDOTEST    FIDOTEST 2:5020/1 2:5020/2\n"
     "\t$/srv/squish/local\tLOCAL\n"
     "#C:\\PASS\\THRU PASSTHRU 2:5020/3\n"
     "\n"
     "12 HUDSON_12 2:5020/4\r\n"
     "/srv/msg/plain/ PLAIN\r\n",
     {{"NETMAIL", 'F', "C:\\MSG\\NETMAIL", 0, 2, ""},
      {"FIDOTEST", 'J', "C:\\JAM\\FIDOTEST", 0, 4, ""},
      {"LOCAL", 'S', "/srv/squish/local", 0, 5, ""},
      {"PASSTHRU", 0, "", 0, 6, ""},
      {"HUDSON_12", 'H', "/srv/ra/msgbase/", 12, 8, ""},
      {"PLAIN", 'F', "/srv/msg/plain/", 0, 9, ""}}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, AreaListsTest, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

struct BrokenCase {
  const char* name;
  std::string text;
  std::size_t line;  // the line named; 0 for the file
  std::string says;  // part of the reason
  // Differs from list only for the include loop, where the fault is met in the second file.
  std::string inFile = "list";
};

class BrokenAreaListsTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenAreaListsTest, NamesTheFileAndTheLine) {
  const BrokenCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / "list";
  if (c.name != std::string("missing")) WriteText(file, c.text);
  WriteText(dir / "loop", "include list\n");
  config::AreaList list;
  config::ListPlace where;
  std::string problem;
  EXPECT_FALSE(config::ReadAreaList(file, {}, list, where, problem));
  EXPECT_EQ(where.file, dir / c.inFile);
  EXPECT_EQ(where.line, c.line);
  EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
}

const BrokenCase kBroken[] = {
    {"missing", "", 0, "no such file"},
    {"empty", "", 0, "empty"},
    {"prose", "Some notes\nbuy milk today\n", 2, "not a line of any area list"},
    {"bbs_without_tag", "Board\n!C:\\JAM\\A A\nC:\\MSG\\B\n", 3, "not a line of any area list"},
    {"fidoconfig_without_path", "EchoArea A /a\nEchoArea B\n", 2, "TAG PATH"},
    {"fidoconfig_missing_include", "include nothere\n", 1, "nothere, which is not there"},
    {"fidoconfig_include_loop", "include loop\n", 1, "a loop of includes", "loop"},
    {"fidoconfig_b_without_type", "EchoArea A /a -b\n", 1, "-b is followed"},
    {"crashmail_type_without_path", "AREA \"A\" 2:1/1 JAM\n", 1, "AKA [JAM|MSG"},
};

INSTANTIATE_TEST_SUITE_P(Files, BrokenAreaListsTest, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(AreaListTagsTest, AreFoundWithoutRegardToCaseAndTellASecondOfTheSameTag) {
  config::AreaList list;
  // OTHER stands between the two spellings of one tag, so the second match has to be searched for
  // past an entry that differs.
  list.areas = {{"FidoTest", 'J', "/a", 0, {"l", 3}, ""},
                {"OTHER", 'J', "/b", 0, {"l", 4}, ""},
                {"FIDOTEST", 'J', "/c", 0, {"l", 5}, ""}};
  const config::ListedArea* second = nullptr;
  const config::ListedArea* found = config::FindTag(list, "fidotest", &second);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->path, "/a");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->path, "/c");
  // second still points at /c from the call before; the null check that follows shows that the
  // lookup resets it when there is no further match.
  EXPECT_EQ(config::FindTag(list, "other", &second)->path, "/b");
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(config::FindTag(list, "NONE"), nullptr);
}

// A missing Hudson folder is no reason to refuse the list: the read succeeds, the board is kept as
// kind 'H', and its own problem text tells what is lacking.
TEST(AreaListHudsonTest, BoardsWithoutAKnownFolderAreListedWithTheReason) {
  TempDir dir;
  WriteText(dir / "AREAS.BBS", "Board\n3 THREE\n");
  config::AreaList list;
  config::ListPlace where;
  std::string problem;
  ASSERT_TRUE(config::ReadAreaList(dir / "AREAS.BBS", {}, list, where, problem));
  ASSERT_EQ(list.areas.size(), 1u);
  EXPECT_EQ(list.areas[0].kind, 'H');
  EXPECT_NE(list.areas[0].problem.find("TALLIMO.CFG"), std::string::npos);
}

}  // namespace
