// ptrreset run as a process over Hudson lines of the area list: the whole
// base's highest number in HUDSON.NUM, an empty base made where none is,
// and the lines that name no usable base.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_record.h"
#include "helpers/test_board.h"
#include "msgbase/hudson/hudson_base.h"

namespace {

using test_helpers::Bytes;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// Everything ptrreset prints before its first area line, when no Windows text comes before the
// five spaces. Tests that compare the whole output put it in front.
const std::string kHead = "Fernwick's Tallimo\n             Version 1.15\n\n"
                          "     Resetting message pointers to high message number.\n\n\n\n\n\n";
const std::string kCouldNotOpen = "Error -- Could not open messagebase.\n";
// In alphabetical order, since the list is compared as a whole with what ListDir returns.
const std::vector<std::string> kFiveFiles = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};

// Fixture that runs ptrreset as a child process with the board as its working directory. Configure
// and Areas must both have written their files before Run. SetUp makes no Hudson folder, because
// whether one exists is part of what the tests examine.
class ResetHudson : public ::testing::Test {
 protected:
  void SetUp() override {
    test_helpers::MakeDirs(board_ / "data");
    test_helpers::MakeDirs(board_ / "areas");
  }

  void Configure(const std::string& hudsonPath) {
    config::ConfigRecord record;
    config::LoadDefaults(record, 730563);
    record.SetText(config::cfg::kDataPath, 79, board_ / "data/");
    record.SetText(config::cfg::kAreasPath, 79, board_ / "areas/");
    record.SetText(config::cfg::kHudsonPath, 79, hudsonPath);
    test_helpers::WriteBytes(board_ / "TALLIMO.CFG", Bytes(record.bytes.begin(), record.bytes.end()));
  }

  void Areas(const std::string& lines) {
    test_helpers::WriteText(board_ / "areas/AREAS.TLM", "Title\r\n;\r\n" + lines);
  }

  test_helpers::ProcessResult Run() {
    return test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board_.path(), {}, 60);
  }

  // Messages saved through the library: `counts[b]` on board b + 1.
  void SaveMessages(const std::string& folder, const std::vector<int>& counts) {
    // The base path is a three-digit board number directly followed by the folder, as in "001" +
    // folder. The fixed "00" prefix limits `counts` to nine boards. CreateBase is not called:
    // OpenBase makes the base if there is none, and later boards add to the same files.
    for (std::size_t b = 0; b < counts.size(); ++b) {
      msgbase::HudsonBase base;
      base.SetBasePath("00" + std::to_string(b + 1) + folder);
      ASSERT_EQ(base.OpenBase(), 0);
      for (int i = 0; i < counts[b]; ++i) {
        base.NewMessage();
        base.SetSubject("message " + std::to_string(i));
        base.PutLine("text");
        ASSERT_EQ(base.SaveMessage(), 0);
      }
    }
  }

  // A file of the wrong size is reported and gives -1, which none of the expected numbers equals.
  std::int32_t Pointer() {
    const Bytes b = ReadBytes(board_ / "data/HUDSON.NUM");
    EXPECT_EQ(b.size(), 4u);
    return b.size() == 4 ? static_cast<std::int32_t>(test_helpers::GetU32(b, 0)) : -1;
  }

  TempDir board_;
};

// Numbers run on across the boards, so 2 + 3 messages end at 5. Both areas write the same
// HUDSON.NUM, which is why the data folder holds a single file.
TEST_F(ResetHudson, EveryBoardWritesTheHighestNumberOfTheWholeBase) {
  const std::string hudson = board_ / "hudson/";
  Configure(hudson);
  SaveMessages(hudson, {2, 3});  // numbers 1-2 on board 1, 3-5 on board 2
  Areas("001 GENERAL\r\n002 SECOND\r\n");
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kHead + "Working on area 1 GENERAL\nWorking on area 2 SECOND\n\n\nDone.\n");
  EXPECT_EQ(ListDir(board_ / "data"), std::vector<std::string>{"HUDSON.NUM"});
  EXPECT_EQ(Pointer(), 5);
}

TEST_F(ResetHudson, AnEmptyFolderGetsAnEmptyBaseAndZero) {
  const std::string hudson = board_ / "hudson/";
  test_helpers::MakeDirs(hudson);
  Configure(hudson);
  Areas("003 EMPTY\r\n");
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Pointer(), 0);
  EXPECT_EQ(ListDir(hudson), kFiveFiles);
  Bytes info(406, 0);
  info[0] = 1;
  EXPECT_EQ(ReadBytes(hudson + "MSGINFO.BBS"), info);
}

// The base is saved under upper-case names and then renamed. If the tool missed the lower-case
// files, it would make an empty base beside them: ten files instead of five, and a pointer of 0
// instead of 4.
TEST_F(ResetHudson, LowerCaseBaseFilesOfAnotherProgramAreRead) {
  const std::string hudson = board_ / "hudson/";
  Configure(hudson);
  SaveMessages(hudson, {4});
  for (const std::string& name : kFiveFiles) {
    std::string lower = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::filesystem::rename(hudson + name, hudson + lower);
  }
  Areas("001 GENERAL\r\n");
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Pointer(), 4);
  EXPECT_EQ(ListDir(hudson).size(), 5u) << "no second base beside the first";
}

// "\" is the configuration's way of saying there is no Hudson base; a
// one-digit board moves the folder's first characters into the board text.
// Neither makes a base anywhere.
TEST_F(ResetHudson, LinesThatNameNoUsableBaseFailLikeABaseThatDoesNotOpen) {
  struct Case {
    std::string hudsonPath, line;
  };
  const std::string hudson = board_ / "hudson/";
  const Case cases[] = {{"\\", "001 GENERAL\r\n"}, {hudson, "7 SHORT\r\n"}, {hudson, "12 SHORT\r\n"}};
  // The cases share one board; each round overwrites the configuration and the area list. The
  // Hudson folder is never made here, so finding it after a run means that run created it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hudsonPath + " " + c.line);
    Configure(c.hudsonPath);
    Areas(c.line);
    // Taken before the run, because a path of "\" or one cut short could end up in the root
    // directory.
    const auto root = ListDir("/");
    auto r = Run();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(kCouldNotOpen), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Done."), std::string::npos);
    EXPECT_EQ(ListDir("/"), root) << "nothing made in the root";
    EXPECT_FALSE(test_helpers::Exists(hudson)) << "nor in the folder";
    EXPECT_TRUE(ListDir(board_ / "data").empty());
  }
}

// Unlike an empty folder, which gets all five files, a folder with four of them is refused and the
// missing one is not made.
TEST_F(ResetHudson, APartialBaseFailsItsAreaWithExitCodeOne) {
  const std::string hudson = board_ / "hudson/";
  Configure(hudson);
  SaveMessages(hudson, {1});
  std::filesystem::remove(hudson + "MSGTXT.BBS");
  Areas("001 GENERAL\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  // The error appears at the area's own line, the reason with the folder follows after the areas,
  // and the closing count replaces "Done.".
  EXPECT_EQ(r.out, kHead + "Working on area 1 GENERAL\n" + kCouldNotOpen + "Area 1 GENERAL, " + hudson +
                       ": not all five base files are there, or their record counts disagree\n"
                       "\n\nNot done: 1 of 1 area could not be reset.\n");
  EXPECT_EQ(ListDir(hudson).size(), 4u);
}

}  // namespace
