// ptrreset run as a process over Squish areas: each pointer file holds the
// last number the base gave out, and a base that does not open stops the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include "helpers/pointer_file.h"
#include "helpers/reset_config.h"
#include "helpers/saved_base.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"

namespace {

using test_helpers::Bytes;
using test_helpers::PointerValue;
using test_helpers::TempDir;

// Fixture for Squish areas. The configuration is the same for every test, so SetUp writes it once,
// while Run writes a new area list before it starts the tool.
class ResetSquishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_helpers::MakeDirs(board_ / "data");
    test_helpers::MakeDirs(board_ / "areas");
    test_helpers::WriteBytes(board_ / "TALLIMO.CFG",
                             test_helpers::ResetConfigBytes(board_ / "data/", board_ / "areas/"));
  }

  // A new base of `count` messages, the ones in `removed` taken out again.
  static void MakeSquishBase(const std::string& path, int count, std::vector<int> removed = {}) {
    test_helpers::MakeSavedBase('S', path, count);
    auto base = msgbase::NewMessageBase('S');
    base->SetBasePath(path);
    ASSERT_EQ(base->OpenBase(), 0);
    // `removed` holds message numbers, not positions, so taking out one message does not shift the
    // next. The status is read after the three calls, and a failed ASSERT ends only this helper,
    // not the calling test.
    for (int number : removed) {
      base->GoToNumber(number);
      base->ReadHeader();
      base->RemoveMessage();
      ASSERT_EQ(base->LastStatus(), 0);
    }
  }

  // `env` passes extra environment variables to the child, such as the drive mapping for areas
  // with DOS paths.
  test_helpers::ProcessResult Run(const std::string& areas, const std::map<std::string, std::string>& env = {}) {
    test_helpers::WriteText(board_ / "areas/AREAS.TLM", "Title\r\n;\r\n" + areas);
    return test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board_.path(), env, 60);
  }

  TempDir board_;
};

TEST_F(ResetSquishTest, EveryAreaGetsTheLastNumberItsBaseGaveOut) {
  test_helpers::MakeDirs(board_ / "d/SQ");
  test_helpers::MakeDirs(board_ / "host.dir");
  // Messages 4 and 2 are removed, so 1 and 3 remain, yet the pointer must be 4.
  MakeSquishBase(board_ / "d/SQ/AREA", 4, {4, 2});
  MakeSquishBase(board_ / "host.dir/Echo", 3);
  MakeSquishBase(board_ / "empty", 0);
  // D: is mapped to the board's folder d, so the first area opens the base d/SQ/AREA: the ".1" is
  // dropped for the base but kept in the pointer name as AREA_1. The second area does the same
  // with ".sqd", and the dot in host.dir must not be taken for the start of an extension.
  auto r = Run("$D:\\SQ\\AREA.1 DOSAREA\r\n"
               "$" +
                   (board_ / "host.dir/Echo.sqd") +
                   " ECHO\r\n"
                   "$" +
                   (board_ / "empty") + " EMPTY\r\n",
               {{"TALLIMO_DRIVES", "D=" + (board_ / "d")}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Working on area 1 DOSAREA\nWorking on area 2 ECHO\nWorking on area 3 EMPTY\n\n\nDone.\n"),
            std::string::npos)
      << r.out;
  // The suffix is NUM after an all upper-case stem and num after the others.
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"),
            (std::vector<std::string>{"AREA_1.NUM", "Echo_sqd.num", "empty.num"}));
  EXPECT_EQ(PointerValue(board_ / "data/AREA_1.NUM"), 4) << "removed messages keep their numbers given out";
  EXPECT_EQ(PointerValue(board_ / "data/Echo_sqd.num"), 3)
      << "the stem is the area path's last name, extension and all";
  EXPECT_EQ(PointerValue(board_ / "data/empty.num"), 0);
}

TEST_F(ResetSquishTest, NextIdDecidesEvenWithFewMessagesLeft) {
  MakeSquishBase(board_ / "area", 3);
  Bytes sqd = test_helpers::ReadBytes(board_ / "area.sqd");
  // The base still holds messages 1 to 3, but its header now says 501 is the next number to give
  // out, so the last one given is 500.
  test_helpers::PutU32(sqd, 20, 501);
  test_helpers::WriteBytes(board_ / "area.sqd", sqd);
  auto r = Run("$" + (board_ / "area") + " AREA\r\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(PointerValue(board_ / "data/area.num"), 500);
  EXPECT_EQ(test_helpers::ReadBytes(board_ / "area.sqd"), sqd) << "the reset tool changes no base";
}

TEST_F(ResetSquishTest, ABaseThatDoesNotOpenFailsAloneAndTheLaterAreasAreReset) {
  MakeSquishBase(board_ / "good", 2);
  MakeSquishBase(board_ / "long", 1);
  Bytes sqd = test_helpers::ReadBytes(board_ / "long.sqd");
  // Changes the first word of the base file so that it no longer opens; the other broken base
  // loses its index file instead.
  test_helpers::PutU16(sqd, 0, 400);
  test_helpers::WriteBytes(board_ / "long.sqd", sqd);
  MakeSquishBase(board_ / "noindex", 1);
  ASSERT_EQ(::unlink((board_ / "noindex.sqi").c_str()), 0);
  for (const char* broken : {"long", "noindex"}) {
    SCOPED_TRACE(broken);
    // The broken area stands between two good ones, so the run must carry on past it to reach area
    // 3. Both good lines name the same base and share good.num.
    auto r = Run("$" + (board_ / "good") + " GOOD\r\n$" + (board_ / broken) + " BROKEN\r\n$" + (board_ / "good") +
                 " LATER\r\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Working on area 2 BROKEN\nError -- Could not open messagebase.\n"), std::string::npos)
        << r.out;
    // The reason after the colon is left out of the comparison, so one check serves both kinds of
    // damage.
    EXPECT_NE(r.out.find("Area 2 BROKEN, " + (board_ / broken) + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Working on area 3 LATER\n\n\nNot done: 1 of 3 areas could not be reset.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(PointerValue(board_ / "data/good.num"), 2);
  }
}

}  // namespace
