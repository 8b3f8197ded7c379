// ptrreset run as a process on a temporary board: exact console texts and exit codes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config_record.h"
#include "support_lib/test_board.h"

namespace {

using testing_board::Bytes;
using testing_board::TempDir;

const std::string kBanner = "Fernwick's Tallimo\n             Version 1.15\n\n";
const std::string kResetting = "     Resetting message pointers to high message number.\n\n";

class PtrResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_board::MakeDirs(board_ / "data");
    testing_board::MakeDirs(board_ / "areas");
  }

  // A configuration whose folders are host paths inside the board.
  config::ConfigRecord Config() const {
    config::ConfigRecord record;
    config::LoadDefaults(record, 730563);
    record.SetText(config::cfg::kDataPath, 79, board_ / "data/");
    record.SetText(config::cfg::kAreasPath, 79, board_ / "areas/");
    record.SetText(config::cfg::kHudsonPath, 79, board_ / "hudson/");
    return record;
  }
  void WriteConfig(const config::ConfigRecord& record, const std::string& name = "TALLIMO.CFG") {
    testing_board::WriteBytes(board_ / name, Bytes(record.bytes.begin(), record.bytes.end()));
  }
  void WriteAreas(const std::string& text) { testing_board::WriteText(board_ / "areas/AREAS.TLM", text); }

  testing_board::ProcessResult Run(const std::map<std::string, std::string>& env = {}) {
    return testing_board::RunProcess(testing_board::BinaryDir() + "/tools/ptrreset", {}, board_.path(), env);
  }

  TempDir board_;
};

TEST_F(PtrResetTest, MissingConfigurationIsErrorlevelFive) {
  auto r = Run();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, kBanner + "\nTALLIMO.CFG Not found, exiting errorlevel 5\n");
}

TEST_F(PtrResetTest, ReadOnlyConfigurationCountsAsMissing) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
  WriteConfig(Config());
  chmod((board_ / "TALLIMO.CFG").c_str(), 0444);
  auto r = Run();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, kBanner + "\nTALLIMO.CFG Not found, exiting errorlevel 5\n");
}

TEST_F(PtrResetTest, ShortConfigurationIsErrorlevelTenLongOneIsRead) {
  testing_board::WriteBytes(board_ / "TALLIMO.CFG", Bytes(500, 0));
  auto r = Run();
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_EQ(r.out, kBanner + "\nConfiguration Incorrect, exiting errorlevel 10\n");

  config::ConfigRecord record = Config();
  Bytes longer(record.bytes.begin(), record.bytes.end());
  longer.resize(600, 0xFF);
  testing_board::WriteBytes(board_ / "TALLIMO.CFG", longer);
  WriteAreas("Title\r\n;\r\n");
  r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testing_board::ReadBytes(board_ / "TALLIMO.CFG").size(), 600u);  // never written
}

TEST_F(PtrResetTest, MissingAreaListNamesThePath) {
  WriteConfig(Config());
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "Can't find " + (board_ / "areas/") + "AREAS.TLM\n");
}

TEST_F(PtrResetTest, BadSecondLine) {
  WriteConfig(Config());
  WriteAreas("Title\r\n Areas\r\n!C:\\JAM\\A A\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "Error -- Areas file incorrect\n");
}

TEST_F(PtrResetTest, HeaderOnlyIsDoneWithoutPointerFiles) {
  WriteConfig(Config());
  WriteAreas("Title\r\n;\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\n" + "\n\nDone.\n");
  EXPECT_TRUE(testing_board::ListDir(board_ / "data").empty());
}

TEST_F(PtrResetTest, LowerCaseConfigurationNameIsFound) {
  WriteConfig(Config(), "tallimo.cfg");
  WriteAreas("Title\r\n;\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Done."), std::string::npos);
}

TEST_F(PtrResetTest, DosNamesThroughTheDriveTable) {
  config::ConfigRecord record = Config();
  record.SetText(config::cfg::kAreasPath, 79, "D:\\FD\\");
  record.SetText(config::cfg::kDataPath, 79, "D:\\FD\\TALMDAT\\");
  WriteConfig(record);
  testing_board::MakeDirs(board_ / "d/fd/talmdat");
  testing_board::WriteText(board_ / "d/fd/areas.tlm", "Title\r\n;\r\n");
  auto r = Run({{"TALLIMO_DRIVES", "C=/nonexistent,D=" + (board_ / "d")}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Done."), std::string::npos);

  r = Run({{"TALLIMO_DRIVES", "\x01"}});  // the drive is not mapped
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Can't find D:\\FD\\AREAS.TLM"), std::string::npos);
}

TEST_F(PtrResetTest, UnrecognisedLinesAreSkippedAndTakeNoNumber) {
  WriteConfig(Config());
  testing_board::MakeDirs(board_ / "emptyfido");
  WriteAreas("Title\r\n;\r\n; a comment\r\n\r\n   \r\n" + (board_ / "emptyfido/") +
             " EMPTY\r\n#what X\r\n!" + (board_ / "nojam/missing") + " FIRST\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\n" +
                       "Working on area 1 FIRST\nError -- Could not open messagebase.\n");
}

}  // namespace
