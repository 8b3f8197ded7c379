// ptrreset run as a process on a temporary board: exact console texts and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "config/config_record.h"
#include "helpers/pointer_file.h"
#include "helpers/saved_base.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"

namespace {

using test_helpers::Bytes;
using test_helpers::TempDir;

const std::string kBanner = "Fernwick's Tallimo\n             Version 1.15\n\n";
const std::string kResetting = "     Resetting message pointers to high message number.\n\n";

class PtrResetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_helpers::MakeDirs(board_ / "data");
    test_helpers::MakeDirs(board_ / "areas");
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
    test_helpers::WriteBytes(board_ / name, Bytes(record.bytes.begin(), record.bytes.end()));
  }
  void WriteAreas(const std::string& text) { test_helpers::WriteText(board_ / "areas/AREAS.TLM", text); }

  test_helpers::ProcessResult Run(const std::map<std::string, std::string>& env = {}) {
    return test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board_.path(), env);
  }

  TempDir board_;
};

TEST_F(PtrResetTest, MissingConfigurationIsErrorlevelFiveAndNamesTheFolder) {
  auto r = Run();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, kBanner +
                       "\nTALLIMO.CFG Not found, exiting errorlevel 5\n"
                       "TALLIMO.CFG (" +
                       (board_ / "TALLIMO.CFG") + "): not found\n");
}

// The tool only reads TALLIMO.CFG and AREAS.TLM: read-only ones serve.
TEST_F(PtrResetTest, ReadOnlyConfigurationAndAreaListAreRead) {
  WriteConfig(Config());
  test_helpers::MakeSavedBase('J', board_ / "AREA", 3);
  WriteAreas("T\r\n;\r\n!AREA AREA\r\n");
  chmod((board_ / "TALLIMO.CFG").c_str(), 0444);
  chmod((board_ / "areas/AREAS.TLM").c_str(), 0444);
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\nWorking on area 1 AREA\n\n\nDone.\n");
  EXPECT_EQ(test_helpers::PointerValue(board_ / "data/AREA.NUM"), 3);
}

TEST_F(PtrResetTest, ShortConfigurationIsErrorlevelTenLongOneIsRead) {
  test_helpers::WriteBytes(board_ / "TALLIMO.CFG", Bytes(500, 0));
  auto r = Run();
  EXPECT_EQ(r.exitCode, 10);
  EXPECT_EQ(r.out, kBanner + "\nConfiguration Incorrect, exiting errorlevel 10\n"
                             "TALLIMO.CFG: shorter than one 568-byte record\n");

  config::ConfigRecord record = Config();
  Bytes longer(600, 0xFF);
  std::copy(record.bytes.begin(), record.bytes.end(), longer.begin());
  test_helpers::WriteBytes(board_ / "TALLIMO.CFG", longer);
  WriteAreas("Title\r\n;\r\n");
  r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(test_helpers::ReadBytes(board_ / "TALLIMO.CFG").size(), 600u);  // never written
}

TEST_F(PtrResetTest, MissingAreaListNamesThePath) {
  WriteConfig(Config());
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "Can't find " + (board_ / "areas/") + "AREAS.TLM\n" + (board_ / "areas/") +
                       "AREAS.TLM: not found\n");
}

TEST_F(PtrResetTest, BadSecondLine) {
  WriteConfig(Config());
  WriteAreas("Title\r\n Areas\r\n!C:\\JAM\\A A\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "Error -- Areas file incorrect\n" + (board_ / "areas/") +
                       "AREAS.TLM: its second line does not begin with ';'\n");
}

TEST_F(PtrResetTest, HeaderOnlyIsDoneWithoutPointerFiles) {
  WriteConfig(Config());
  WriteAreas("Title\r\n;\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\n" + "\n\nDone.\n");
  EXPECT_TRUE(test_helpers::ListDir(board_ / "data").empty());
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
  test_helpers::MakeDirs(board_ / "d/fd/talmdat");
  test_helpers::WriteText(board_ / "d/fd/areas.tlm", "Title\r\n;\r\n");
  auto r = Run({{"TALLIMO_DRIVES", "C=/nonexistent,D=" + (board_ / "d")}});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Done."), std::string::npos);

  r = Run({{"TALLIMO_DRIVES", "\x01"}});  // the drive is not mapped
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Can't find D:\\FD\\AREAS.TLM\n"
                       "D:\\FD\\AREAS.TLM: drive D: is not mapped; set TALLIMO_DRIVES=D=/folder\n"),
            std::string::npos)
      << r.out;
}

TEST_F(PtrResetTest, UnrecognisedLinesAreSkippedAndTakeNoNumber) {
  WriteConfig(Config());
  test_helpers::MakeDirs(board_ / "emptyfido");
  WriteAreas("Title\r\n;\r\n; a comment\r\n\r\n   \r\n" + (board_ / "emptyfido/") + " EMPTY\r\n#what X\r\n!" +
             (board_ / "nojam/missing") + " FIRST\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\n" +
                       "Working on area 1 FIRST\nError -- Could not open messagebase.\n"
                       "Area 1 FIRST, " +
                       (board_ / "nojam/missing") +
                       ": folder not found\n"
                       "\n\nNot done: 1 of 1 area could not be reset.\n");
}

}  // namespace

namespace {

// A JAM base at `path` (no extension) holding `count` messages, saved through the library.
void MakeJamBase(const std::string& path, int count) { test_helpers::MakeSavedBase('J', path, count); }

using test_helpers::PointerValue;

TEST_F(PtrResetTest, JamAreasGetTheirPointerFilesAndStems) {
  WriteConfig(Config());
  test_helpers::MakeDirs(board_ / "jam/a");
  test_helpers::MakeDirs(board_ / "jam/b");
  MakeJamBase(board_ / "jam/NETMAIL", 3);
  MakeJamBase(board_ / "jam/LOCALAREA", 1);
  MakeJamBase(board_ / "jam/AREA.1", 2);
  MakeJamBase(board_ / "ECHO", 4);  // relative to the current folder
  MakeJamBase(board_ / "jam/a/MAIL", 5);
  MakeJamBase(board_ / "jam/b/MAIL", 2);
  WriteAreas("Title\r\n;\r\n"
             "!" +
             (board_ / "jam/NETMAIL") +
             " NETMAIL\r\n"
             "; skipped\r\n"
             "!" +
             (board_ / "jam/LOCALAREA") +
             " LOCAL\r\n"
             "!" +
             (board_ / "jam/AREA.1") +
             " AREA1\r\n"
             "!ECHO ECHO\r\n"
             "!" +
             (board_ / "jam/a/MAIL") +
             " MAIL_A\r\n"
             "!" +
             (board_ / "jam/b/MAIL") + " MAIL_B\r\n");
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\n" +
                       "Working on area 1 NETMAIL\n"
                       "Working on area 2 LOCAL\n"
                       "Working on area 3 AREA1\n"
                       "Working on area 4 ECHO\n"
                       "Working on area 5 MAIL_A\n"
                       "Working on area 6 MAIL_B\n"
                       "\n\nDone.\n");
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"),
            (std::vector<std::string>{"AREA_1.NUM", "ECHO.NUM", "LOCALARE.NUM", "MAIL.NUM", "NETMAIL.NUM"}));
  EXPECT_EQ(PointerValue(board_ / "data/NETMAIL.NUM"), 3);
  EXPECT_EQ(PointerValue(board_ / "data/LOCALARE.NUM"), 1);
  EXPECT_EQ(PointerValue(board_ / "data/AREA_1.NUM"), 2);
  EXPECT_EQ(PointerValue(board_ / "data/ECHO.NUM"), 4);
  EXPECT_EQ(PointerValue(board_ / "data/MAIL.NUM"), 2);  // the later area's number stays
}

TEST_F(PtrResetTest, HostPathBaseWritesLowerCasePointerFile) {
  WriteConfig(Config());
  test_helpers::MakeDirs(board_ / "srv/bbs/jam");
  MakeJamBase(board_ / "srv/bbs/jam/netmail", 2);
  WriteAreas("Title\r\n;\r\n!" + (board_ / "srv/bbs/jam/netmail") + " NETMAIL\r\n");
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), std::vector<std::string>{"netmail.num"});
  EXPECT_EQ(PointerValue(board_ / "data/netmail.num"), 2);
  // A second run truncates and rewrites the same file, whatever the case.
  MakeJamBase(board_ / "srv/bbs/jam/other", 0);
  r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), std::vector<std::string>{"netmail.num"});
}

// One base that does not open does not stop the night: it is told, with
// its path and why, the later areas are reset, and the run ends with 1.
TEST_F(PtrResetTest, MissingJamHeaderIsToldAndTheLaterAreasAreStillReset) {
  WriteConfig(Config());
  MakeJamBase(board_ / "FIRST", 2);
  MakeJamBase(board_ / "BROKEN", 1);
  MakeJamBase(board_ / "LATER", 1);
  std::remove((board_ / "BROKEN.JHR").c_str());
  std::remove((board_ / "broken.jhr").c_str());
  WriteAreas("T\r\n;\r\n!FIRST FIRST\r\n!BROKEN BROKEN\r\n!LATER LATER\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\n" +
                       "Working on area 1 FIRST\n"
                       "Working on area 2 BROKEN\n"
                       "Error -- Could not open messagebase.\n"
                       "Area 2 BROKEN, BROKEN (" +
                       (board_ / "BROKEN") +
                       "): not found\n"
                       "Working on area 3 LATER\n"
                       "\n\nNot done: 1 of 3 areas could not be reset.\n");
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), (std::vector<std::string>{"FIRST.NUM", "LATER.NUM"}));
  EXPECT_EQ(PointerValue(board_ / "data/FIRST.NUM"), 2);
  EXPECT_EQ(PointerValue(board_ / "data/LATER.NUM"), 1);
}

TEST_F(PtrResetTest, PointerFileIntoMissingDataFolderIsARunTimeError) {
  config::ConfigRecord record = Config();
  record.SetText(config::cfg::kDataPath, 79, board_ / "nodata/");
  WriteConfig(record);
  MakeJamBase(board_ / "AREA", 1);
  WriteAreas("T\r\n;\r\n!AREA AREA\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\nWorking on area 1 AREA\n");
  EXPECT_THAT(r.err, ::testing::MatchesRegex(">>> Path not found at address [0-9a-f]{4}:[0-9a-f]{4}!\n" +
                                             (board_ / "nodata/AREA.NUM") + ": folder not found\n"));
  // The same failing call site gives the same address every time.
  auto again = Run();
  EXPECT_EQ(again.err, r.err);
}

// The data folder on a disk with no room left: the run stops with the disk
// write error and the number stored before is still there.
TEST_F(PtrResetTest, PointerFileOnAFullDiskKeepsItsOldNumber) {
  test_helpers::SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  config::ConfigRecord record = Config();
  record.SetText(config::cfg::kDataPath, 79, disk.path() + "/");
  WriteConfig(record);
  MakeJamBase(board_ / "AREA", 3);
  WriteAreas("T\r\n;\r\n!AREA AREA\r\n");
  test_helpers::WriteBytes(disk / "AREA.NUM", Bytes{1, 0, 0, 0});
  disk.FillUp();
  auto r = Run();
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\nWorking on area 1 AREA\n");
  EXPECT_THAT(r.err, ::testing::MatchesRegex(">>> Disk write error at address [0-9a-f]{4}:[0-9a-f]{4}!\n" +
                                             (disk / "AREA.NUM") + ": disk full or write error\n"));
  EXPECT_EQ(test_helpers::ReadBytes(disk / "AREA.NUM"), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(test_helpers::ListDir(disk.path()), (std::vector<std::string>{"AREA.NUM", "filler"}));
}

// A pointer file that is a symbolic link (the report generator's data kept
// elsewhere) is written through: the file it leads to takes the number, or
// is made, and the link stays. Permission bits stay with the file.
TEST_F(PtrResetTest, PointerFileThatIsALinkIsWrittenThroughToItsTarget) {
  WriteConfig(Config());
  MakeJamBase(board_ / "LINKED", 3);
  MakeJamBase(board_ / "SHARED", 2);
  WriteAreas("T\r\n;\r\n!LINKED LINKED\r\n!SHARED SHARED\r\n");
  test_helpers::MakeDirs(board_ / "report");
  test_helpers::WriteBytes(board_ / "report/LINKED.NUM", Bytes{1, 0, 0, 0});
  chmod((board_ / "report/LINKED.NUM").c_str(), 0640);
  ASSERT_EQ(symlink("../report/LINKED.NUM", (board_ / "data/LINKED.NUM").c_str()), 0);
  // A chain of two links to a file not made yet.
  ASSERT_EQ(symlink((board_ / "data/HOP").c_str(), (board_ / "data/SHARED.NUM").c_str()), 0);
  ASSERT_EQ(symlink((board_ / "report/SHARED.NUM").c_str(), (board_ / "data/HOP").c_str()), 0);
  auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* name : {"data/LINKED.NUM", "data/SHARED.NUM", "data/HOP"}) {
    struct stat info {};
    ASSERT_EQ(lstat((board_ / name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
  EXPECT_EQ(test_helpers::ReadBytes(board_ / "report/LINKED.NUM"), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(test_helpers::ReadBytes(board_ / "report/SHARED.NUM"), (Bytes{2, 0, 0, 0}));
  struct stat info {};
  ASSERT_EQ(stat((board_ / "report/LINKED.NUM").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(test_helpers::ListDir(board_ / "report"), (std::vector<std::string>{"LINKED.NUM", "SHARED.NUM"}));
}

TEST_F(PtrResetTest, ReadOnlyPointerFileIsAccessDenied) {
  WriteConfig(Config());
  MakeJamBase(board_ / "AREA", 3);
  WriteAreas("T\r\n;\r\n!AREA AREA\r\n");
  test_helpers::WriteBytes(board_ / "data/AREA.NUM", Bytes{1, 0, 0, 0});
  chmod((board_ / "data/AREA.NUM").c_str(), 0444);
  auto r = Run();
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_THAT(r.err, ::testing::MatchesRegex(">>> File access denied at address [0-9a-f]{4}:[0-9a-f]{4}!\n" +
                                             (board_ / "data/AREA.NUM") + ": permission denied\n"));
  EXPECT_EQ(test_helpers::ReadBytes(board_ / "data/AREA.NUM"), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), std::vector<std::string>{"AREA.NUM"});
}

TEST_F(PtrResetTest, MoreThanATableOfAreasAreAllProcessed) {
  WriteConfig(Config());
  MakeJamBase(board_ / "SHARED", 7);
  std::string areas = "T\r\n;\r\n";
  for (int i = 1; i <= 1030; ++i) areas += "!SHARED A" + std::to_string(i) + "\r\n";
  WriteAreas(areas);
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Working on area 1025 A1025\n"), std::string::npos);
  EXPECT_NE(r.out.find("Working on area 1030 A1030\n\n\nDone.\n"), std::string::npos);
  EXPECT_EQ(PointerValue(board_ / "data/SHARED.NUM"), 7);
}

// The area list is read as a stream: a 1 GB sparse list (one huge line of
// zero bytes after the header, an area at the end) runs through to its last
// area without the memory of the process growing with the file.
TEST_F(PtrResetTest, HugeAreaListIsReadWithBoundedMemory) {
  WriteConfig(Config());
  MakeJamBase(board_ / "AREA", 3);
  const std::string list = board_ / "areas/AREAS.TLM";
  WriteAreas("T\r\n;\r\n");
  const std::string tail = "\r\n!AREA AREA\r\n";
  ASSERT_EQ(truncate(list.c_str(), 1L << 30), 0);
  {
    FILE* f = std::fopen(list.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
  }
  auto r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kBanner + kResetting + "\n\n\n\nWorking on area 1 AREA\n\n\nDone.\n");
  EXPECT_EQ(PointerValue(board_ / "data/AREA.NUM"), 3);
  // Reading the list whole took more than the file's size.
  EXPECT_LT(r.peakKilobytes, 128 * 1024) << "peak " << r.peakKilobytes << " KB";
}

// A base path cut by the 255-character line limit would name another base:
// .../AREAONEXTRA cut after AREAONE. It is the area's failure instead.
TEST_F(PtrResetTest, PathLongerThanALineMayHoldFailsItsArea) {
  WriteConfig(Config());
  std::string folder = board_ / "long/";
  const std::size_t used = 1 + folder.size() + std::string("/AREAONE").size();
  if (used + 1 > 255) GTEST_SKIP() << "the temporary folder's name is too long for this test";
  folder += std::string(255 - used, 'p');
  test_helpers::MakeDirs(folder);
  MakeJamBase(folder + "/AREAONE", 2);
  ASSERT_EQ(("!" + folder + "/AREAONE").size(), 255u);

  WriteAreas("T\r\n;\r\n!" + folder + "/AREAONEXTRA EXTRA\r\n");
  auto r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kBanner + kResetting +
                       "\n\n\n\nWorking on area 1 \nError -- Could not open messagebase.\n"
                       "Area 1 , " +
                       folder +
                       "/AREAONE: path longer than 255 characters\n"
                       "\n\nNot done: 1 of 1 area could not be reset.\n");
  EXPECT_TRUE(test_helpers::ListDir(board_ / "data").empty());

  // Word 1 of exactly 255 characters fits.
  WriteAreas("T\r\n;\r\n!" + folder + "/AREAONE ONE\r\n");
  r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(PointerValue(board_ / "data/AREAONE.NUM"), 2);
}

// A JAM base built by hand: base header with `baseNumber` at offset 20, an
// index of `indexBytes` (sparse), empty text and last-read files.
void MakeHandJamBase(const std::string& path, std::uint32_t baseNumber, off_t indexBytes) {
  Bytes header(1024, 0);
  test_helpers::PutCString(header, 0, "JAM");
  test_helpers::PutU32(header, 16, 0xFFFFFFFFu);  // no password
  test_helpers::PutU32(header, 20, baseNumber);
  test_helpers::WriteBytes(path + ".JHR", header);
  test_helpers::WriteBytes(path + ".JDT", {});
  test_helpers::WriteBytes(path + ".JLR", {});
  test_helpers::WriteBytes(path + ".JDX", {});
  ASSERT_EQ(truncate((path + ".JDX").c_str(), indexBytes), 0);
}

// Highest numbers past 2,147,483,647, from a huge index or a base number near
// the top, are refused as a damaged base; the last number that fits is stored,
// and so is the -1 of an empty base numbered from 0.
TEST_F(PtrResetTest, HighestNumberPastTheSignedRangeIsADamagedBase) {
  WriteConfig(Config());
  constexpr std::int64_t kRefused = -2;
  struct Case {
    std::uint32_t baseNumber;
    off_t indexBytes;
    std::int64_t stored;  // kRefused: the area fails
  } cases[] = {
      {0, 0, -1},  // empty and numbered from 0: not damaged
      {2147483647u, 8, 2147483647},
      {2147483647u, 16, kRefused},
      {4294967295u, 0, kRefused},
      {4294967295u, 8, kRefused},             // would wrap round to -1, an empty base
      {4294967295u, 16, kRefused},            // would wrap round to 0
      {1, (off_t{1} << 34) - 8, 2147483647},  // a sparse 16 GB index
      {1, off_t{33} << 30, kRefused},         // 33 GB: would wrap round to a small number
      {1, off_t{1} << 34, kRefused},
      {1, off_t{17} << 30, kRefused},  // 17 GB
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.baseNumber) + " + " + std::to_string(c.indexBytes) + " bytes";
    MakeHandJamBase(board_ / "BIG", c.baseNumber, c.indexBytes);
    std::remove((board_ / "data/BIG.NUM").c_str());
    WriteAreas("T\r\n;\r\n!BIG BIG\r\n");
    auto r = Run();
    if (c.stored == kRefused) {
      EXPECT_EQ(r.exitCode, 1) << what;
      EXPECT_EQ(r.out, kBanner + kResetting +
                           "\n\n\n\nWorking on area 1 BIG\nError -- Could not open messagebase.\n"
                           "Area 1 BIG, BIG (" +
                           (board_ / "BIG") +
                           "): damaged (its records cannot be right)\n"
                           "\n\nNot done: 1 of 1 area could not be reset.\n")
          << what;
      EXPECT_TRUE(test_helpers::ListDir(board_ / "data").empty()) << what;
    } else {
      EXPECT_EQ(r.exitCode, 0) << what << r.out << r.err;
      EXPECT_EQ(PointerValue(board_ / "data/BIG.NUM"), c.stored) << what;
    }
  }
}

// A BBS keeps saving into the base while ptrreset runs again and again: every
// run succeeds and each stored number lies between what was there before and
// after, never falling back.
TEST_F(PtrResetTest, RunsBesideAWriterOfTheSameBase) {
  WriteConfig(Config());
  MakeJamBase(board_ / "BUSY", 5);
  WriteAreas("T\r\n;\r\n!BUSY BUSY\r\n");
  constexpr int kSaves = 400;
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto base = msgbase::NewMessageBase('J');
    base->SetBasePath(board_ / "BUSY");
    if (base->OpenBase() != 0) _exit(2);
    for (int i = 0; i < kSaves; ++i) {
      base->NewMessage();
      base->SetFromName("Writer");
      base->SetToName("All");
      base->SetSubject("Busy " + std::to_string(i));
      base->PutLine(std::string(500, 'x'));
      if (base->SaveMessage() != 0) _exit(3);
      usleep(500);  // a BBS saves now and then, not in one burst
    }
    _exit(base->CloseBase() == 0 ? 0 : 4);
  }
  std::int32_t last = 5;
  int running = 1, status = 0, runs = 0;
  for (; runs < 1000 && running; ++runs) {
    auto r = Run();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::int32_t now = PointerValue(board_ / "data/BUSY.NUM");
    EXPECT_GE(now, last);
    EXPECT_LE(now, 5 + kSaves);
    last = now;
    if (waitpid(writer, &status, WNOHANG) == writer) running = 0;
  }
  if (running) waitpid(writer, &status, 0);
  EXPECT_GT(runs, 2);  // the runs really overlapped the writer
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Run().exitCode, 0);
  EXPECT_EQ(PointerValue(board_ / "data/BUSY.NUM"), 5 + kSaves);
}

}  // namespace

namespace {

// Special files where ptrreset expects files: each run ends within the time
// limit, exactly as it would with the file missing.
enum class Special { kFifo, kDevice, kLinkToZero, kLinkToNull };

bool MakeSpecial(Special kind, const std::string& path) {
  switch (kind) {
    case Special::kFifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case Special::kDevice:
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case Special::kLinkToZero:
      return symlink("/dev/zero", path.c_str()) == 0;
    case Special::kLinkToNull:
      return symlink("/dev/null", path.c_str()) == 0;
  }
  return false;
}

constexpr int kRunLimitSeconds = 20;

TEST_F(PtrResetTest, SpecialFilesAreTakenForMissingOnes) {
  const std::string areaFailure = kBanner + kResetting +
                                  "\n\n\n\nWorking on area 1 AREA\n"
                                  "Error -- Could not open messagebase.\n"
                                  "Area 1 AREA, AREA (" +
                                  (board_ / "AREA") +
                                  "): not found\n"
                                  "\n\nNot done: 1 of 1 area could not be reset.\n";
  struct Target {
    const char* file;      // inside the board
    std::string expected;  // stdout, as with the file missing
    int code;
  };
  const Target targets[] = {
      {"TALLIMO.CFG",
       kBanner + "\nTALLIMO.CFG Not found, exiting errorlevel 5\nTALLIMO.CFG (" + (board_ / "TALLIMO.CFG") +
           "): not found\n",
       5},
      {"areas/AREAS.TLM",
       kBanner + kResetting + "Can't find " + (board_ / "areas/") + "AREAS.TLM\n" + (board_ / "areas/") +
           "AREAS.TLM: not found\n",
       1},
      {"AREA.JDX", areaFailure, 1},
      {"AREA.JHR", areaFailure, 1},
  };
  for (Special kind : {Special::kFifo, Special::kDevice, Special::kLinkToZero, Special::kLinkToNull}) {
    for (const Target& target : targets) {
      for (const auto& entry : std::filesystem::directory_iterator(board_.path())) {
        std::filesystem::remove_all(entry.path());
      }
      SetUp();
      WriteConfig(Config());
      MakeJamBase(board_ / "AREA", 3);
      WriteAreas("T\r\n;\r\n!AREA AREA\r\n");
      std::remove((board_ / target.file).c_str());
      bool made = MakeSpecial(kind, board_ / target.file);
      std::string what = std::string(target.file) + " kind " + std::to_string(static_cast<int>(kind));
      if (made) {
        auto r = test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board_.path(), {},
                                          kRunLimitSeconds);
        EXPECT_FALSE(r.timedOut) << what;
        EXPECT_EQ(r.exitCode, target.code) << what;
        EXPECT_EQ(r.out, target.expected) << what;
        EXPECT_TRUE(test_helpers::ListDir(board_ / "data").empty()) << what;
      } else {
        std::printf("skipped: this machine makes no special file for %s\n", what.c_str());
      }
    }
  }
}

}  // namespace

namespace {

// A Linux tosser keeps a live lower-case base beside a stale upper-case one
// left from DOS days. An area line in the tosser's own spelling takes the
// live base (a new "b.JHR" would be made as "b.jhr"); one that names the
// stale files exactly takes those, as an exact name always wins.
TEST_F(PtrResetTest, CaseTwinsTakeTheExactThenTheCreatedSpelling) {
  WriteConfig(Config());
  test_helpers::MakeDirs(board_ / "jam");
  test_helpers::MakeDirs(board_ / "stale");
  MakeJamBase(board_ / "jam/b", 7);    // b.jhr b.jdt b.jdx b.jlr
  MakeJamBase(board_ / "stale/B", 2);  // B.JHR B.JDT B.JDX B.JLR
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
    std::filesystem::rename(board_ / ("stale/B" + std::string(extension)), board_ / ("jam/B" + std::string(extension)));
  }
  ASSERT_EQ(test_helpers::ListDir(board_ / "jam").size(), 8u);
  test_helpers::MakeDirs(board_ / "d");
  std::filesystem::rename(board_ / "jam", board_ / "d/JAM");
  std::map<std::string, std::string> drives = {{"TALLIMO_DRIVES", "D=" + (board_ / "d")}};
  struct Line {
    std::string word;
    std::int32_t number;
  };
  const Line lines[] = {
      {"!" + (board_ / "d/JAM/b"), 7},  // the tosser's spelling: b.jhr, not the first in byte order
      {"!D:\\jam\\b", 7},               // DOS name, folder in another case
      {"!" + (board_ / "d/JAM/B"), 2},  // names B.JHR exactly
      {"!D:\\JAM\\B", 2},
  };
  for (const Line& line : lines) {
    WriteAreas("T\r\n;\r\n" + line.word + " TWIN\r\n");
    auto r = Run(drives);
    ASSERT_EQ(r.exitCode, 0) << line.word << r.out << r.err;
    std::vector<std::string> pointers = test_helpers::ListDir(board_ / "data");
    ASSERT_EQ(pointers.size(), 1u) << line.word;
    EXPECT_EQ(PointerValue(board_ / ("data/" + pointers[0])), line.number) << line.word;
    std::filesystem::remove(board_ / ("data/" + pointers[0]));
  }
}

// Unusable TALLIMO_DRIVES entries are told once, on standard error, before
// anything else; the drive they meant is then not mapped.
TEST_F(PtrResetTest, UnusableDriveEntriesAreToldOnceAtStart) {
  const std::string notLetter = "' is not LETTER=FOLDER\n";
  struct Case {
    std::string table;
    std::string err;
  };
  const std::string d = board_ / "d";
  const Case cases[] = {
      {"C/x,D=" + d, "TALLIMO_DRIVES: entry 'C/x" + notLetter},
      {"C=,D=" + d, "TALLIMO_DRIVES: entry 'C=" + notLetter},
      {"CC=/x, D=" + d, "TALLIMO_DRIVES: entry 'CC=/x" + notLetter},
      {"D=" + d + ";C=/x", "TALLIMO_DRIVES: entry 'D=" + d + ";C=/x" + notLetter},
      {"D=" + d + ",d:=/y", "TALLIMO_DRIVES: entry 'd:=/y' gives drive D twice\n"},
      {"C=/x,D=" + d, ""},
  };
  config::ConfigRecord record = Config();
  record.SetText(config::cfg::kAreasPath, 79, "D:\\");
  WriteConfig(record);
  test_helpers::MakeDirs(d);
  test_helpers::WriteText(d + "/areas.tlm", "T\r\n;\r\n");
  for (const Case& c : cases) {
    auto r = Run({{"TALLIMO_DRIVES", c.table}});
    EXPECT_EQ(r.err, c.err) << c.table;
    bool mapped = c.table.find(';') == std::string::npos;
    EXPECT_EQ(r.exitCode, mapped ? 0 : 1) << c.table;
    // An unmapped drive is a missing path, as before.
    if (!mapped) {
      EXPECT_EQ(r.out,
                kBanner + kResetting +
                    "Can't find D:\\AREAS.TLM\nD:\\AREAS.TLM: drive D: is not mapped; set TALLIMO_DRIVES=D=/folder\n");
    }
  }
  // cfgedit without a terminal tells them too, before its own line.
  auto r = test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/cfgedit", {}, board_.path(),
                                    {{"TALLIMO_DRIVES", "C/x,C/x"}}, kRunLimitSeconds);
  EXPECT_EQ(
      r.err.rfind(std::string("TALLIMO_DRIVES: entry 'C/x") + notLetter + "TALLIMO_DRIVES: entry 'C/x" + notLetter, 0),
      0u)
      << r.err;
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
