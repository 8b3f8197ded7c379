// demo_board run as a process, and the demo's bases saved into its board
// through msgtool: a fresh board that ptrreset reads, one clear line for a
// failure, and a second run that leaves the board as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "helpers/pointer_file.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::Bytes;

// Tools are looked up by absolute path in the build tree, so a test may start them from any
// working directory.
std::string Program(const std::string& name) { return test_helpers::BinaryDir() + "/tools/" + name; }

// Runs in "/", so `folder` has to be absolute. TALLIMO_DRIVES maps the program's drive C: to
// `cFolder`, which keeps DOS paths such as C:\FD inside the test's own folder.
test_helpers::ProcessResult Demo(const std::string& folder, const std::string& cFolder) {
  return test_helpers::RunProcess(Program("demo_board"), {folder}, "/", {{"TALLIMO_DRIVES", "C=" + cFolder}});
}

// Every file and folder below `folder`, with the bytes of the files.
std::map<std::string, Bytes> Snapshot(const std::string& folder) {
  std::map<std::string, Bytes> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // A folder is entered with empty bytes, so one that appears or vanishes still changes the map.
    // Keys are full paths: only snapshots of the same folder can be compared.
    entries[entry.path().string()] = entry.is_directory() ? Bytes{} : test_helpers::ReadBytes(entry.path());
  }
  return entries;
}

TEST(DemoBoard, LaysOutABoardOnceAndRefusesASecondTime) {
  test_helpers::TempDir board;
  auto r = Demo(board.path(), board / "c");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = test_helpers::RunProcess(test_helpers::SourceDir() + "/scripts/demo-bases", {Program("msgtool")}, "/",
                               {{"TALLIMO_DRIVES", "C=" + board / "c"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // Taken after the bases are filled, so the refused run is checked against messages as well as
  // the bare layout.
  const auto laidOut = Snapshot(board.path());

  r = Demo(board.path(), board / "c");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "demo_board: " + board.path() + " already holds a board (" + board.path() +
                       "/TALLIMO.CFG); lay the demo out in an empty folder\n");
  EXPECT_EQ(Snapshot(board.path()), laidOut);

  // The base header counts what the index holds: 3 and 2 messages.
  for (auto [base, count] : {std::pair{"NETMAIL", 3u}, std::pair{"LOCAL", 2u}}) {
    Bytes header = test_helpers::ReadBytes(board / ("c/JAM/" + std::string(base) + ".JHR"));
    EXPECT_EQ(test_helpers::GetU32(header, 12), count) << base;
    // A JAM index has 8 bytes per message: 24 for NETMAIL's three, 16 for LOCAL's two.
    EXPECT_EQ(test_helpers::ReadBytes(board / ("c/JAM/" + std::string(base) + ".JDX")).size(), count * 8) << base;
  }
  Bytes squish = test_helpers::ReadBytes(board / "c/SQUISH/ECHO.SQD");
  EXPECT_EQ(test_helpers::GetU32(squish, 4), 3u) << "Squish MessageCount";
  EXPECT_EQ(test_helpers::ReadBytes(board / "c/SQUISH/ECHO.SQI").size(), 3u * 12);
  // ptrreset gets no arguments; it runs in the board folder, where TALLIMO.CFG lies, and needs the
  // same drive mapping as the run that laid the board out.
  r = test_helpers::RunProcess(Program("ptrreset"), {}, board.path(), {{"TALLIMO_DRIVES", "C=" + board / "c"}});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(test_helpers::PointerValue(board / "c/FD/TALMDAT/NETMAIL.NUM"), 3);
  EXPECT_EQ(test_helpers::PointerValue(board / "c/FD/TALMDAT/LOCAL.NUM"), 2);
  // This base is a folder with one numbered file per message, so its pointer must come out as 4,
  // the highest number.
  EXPECT_EQ(test_helpers::ListDir(board / "c/FD/MAIL"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(test_helpers::PointerValue(board / "c/FD/TALMDAT/MAIL.NUM"), 4);
  // One Hudson base for boards 1 and 2, numbered across both.
  const Bytes info = test_helpers::ReadBytes(board / "c/RA/MSGBASE/MSGINFO.BBS");
  ASSERT_EQ(info.size(), 406u);
  EXPECT_EQ(test_helpers::GetU16(info, 2), 5u);
  // Per-board counts are 16-bit words at 4 + 2 * board: board 1 at offset 6, board 2 at 8. Their 3
  // and 2 add up to the 5 above, and to the single pointer in HUDSON.NUM.
  EXPECT_EQ(test_helpers::GetU16(info, 4 + 2 * 1), 3u);
  EXPECT_EQ(test_helpers::GetU16(info, 4 + 2 * 2), 2u);
  EXPECT_EQ(test_helpers::PointerValue(board / "c/FD/TALMDAT/HUDSON.NUM"), 5);
  EXPECT_EQ(test_helpers::PointerValue(board / "c/FD/TALMDAT/ECHO.NUM"), 3);
}

TEST(DemoBoard, AFailureIsOneLineNamingTheStepAndTheStatus) {
  test_helpers::TempDir board;
  auto r = Demo(board / "missing", board / "missing/c");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "demo_board: finding folder " + (board / "missing") + " failed: Path not found (status 3)\n");
  // The failed run made nothing, so the same empty folder can serve the next case.
  EXPECT_TRUE(test_helpers::ListDir(board.path()).empty());

  // Drive C: mapped somewhere that does not exist.
  r = Demo(board.path(), board / "elsewhere/c");
  EXPECT_EQ(r.exitCode, 3);
  // The board folder itself exists here, so the run gets past the folder check and fails at its
  // first folder on C:.
  EXPECT_EQ(r.err, "demo_board: making folder C:\\FD failed: Path not found (status 3)\n");

  test_helpers::SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // With no room left the failure comes from writing the data, and the exit code is again the
  // status in the message.
  disk.FillUp();
  r = Demo(disk.path(), disk / "c");
  EXPECT_EQ(r.exitCode, 101);
  EXPECT_EQ(r.err, "demo_board: writing " + (disk / "TALLIMO.CFG") + " failed: Disk write error (status 101)\n");
}

}  // namespace
