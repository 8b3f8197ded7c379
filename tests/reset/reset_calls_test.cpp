// The system calls of a ptrreset run over JAM areas of lower-case files, as
// Linux tossers write them, counted with strace around the process: the
// pointer files an earlier run made are found at the first look, and each
// area costs a fixed number of calls whatever the size of the list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "helpers/reset_config.h"
#include "helpers/saved_base.h"
#include "helpers/strace_log.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::ProcessResult;
using test_helpers::Strace;
using test_helpers::TempDir;

// The lines of the log but those of signals and exits.
std::vector<std::string> Lines(const std::string& log) {
  std::vector<std::string> lines;
  for (std::string& line : test_helpers::TraceLines(log)) {
    if (line.rfind("+++", 0) != 0 && line.rfind("---", 0) != 0) lines.push_back(std::move(line));
  }
  return lines;
}

class ResetCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    strace_ = Strace();
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
  }
  // A board of `areas` JAM areas of lower-case files, listed in lower case,
  // reset once already; answers its folder.
  std::string MakeBoard(int areas) {
    const std::string board = dir_ / ("board" + std::to_string(areas));
    for (const char* sub : {"/bbs", "/data", "/areas", "/jam"}) test_helpers::MakeDirs(board + sub);
    test_helpers::WriteBytes(board + "/bbs/TALLIMO.CFG",
                             test_helpers::ResetConfigBytes(board + "/data/", board + "/areas/"));
    std::string list = "Areas\n;\n";
    for (int k = 0; k < areas; ++k) {
      const std::string name = "area" + std::to_string(k);
      test_helpers::MakeSavedBase('J', board + "/jam/" + name, 1);
      list += "!" + board + "/jam/" + name + " AREA" + std::to_string(k) + "\n";
    }
    test_helpers::WriteText(board + "/areas/AREAS.TLM", list);
    EXPECT_EQ(Run(board, {}).exitCode, 0);
    return board;
  }
  ProcessResult Run(const std::string& board, std::vector<std::string> traced) {
    const std::string program = test_helpers::BinaryDir() + "/tools/ptrreset";
    if (traced.empty()) return test_helpers::RunProcess(program, {"--quiet"}, board + "/bbs", {}, 60);
    traced.insert(traced.end(), {program, "--quiet"});
    // The leak check cannot run under ptrace; the rest of a sanitizer's settings stay.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::map<std::string, std::string> env{
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
    return test_helpers::RunProcess(strace_, traced, board + "/bbs", env, 60);
  }
  std::vector<std::string> Traced(const std::string& board, const std::string& calls) {
    const ProcessResult run = Run(board, {"-f", "-qq", "-o", dir_ / "trace", "-e", "trace=" + calls});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return Lines(dir_ / "trace");
  }

  TempDir dir_;
  std::string strace_;
};

TEST_F(ResetCalls, APointerFileOfLowerCaseAreasIsFoundAtTheFirstLook) {
  const std::string board = MakeBoard(5);
  const std::vector<std::string> lines = Traced(board, "%file");
  for (int k = 0; k < 5; ++k) {
    const std::string pointer = "/data/area" + std::to_string(k) + ".";
    std::vector<std::string> looks;
    for (const std::string& line : lines) {
      if (line.find(pointer) != std::string::npos && line.find("stat") != std::string::npos) looks.push_back(line);
    }
    ASSERT_EQ(looks.size(), 1u) << pointer << ":\n" << (looks.empty() ? std::string() : looks.back());
    EXPECT_NE(looks[0].find("area" + std::to_string(k) + ".num\""), std::string::npos) << looks[0];
    EXPECT_EQ(looks[0].find("= -1"), std::string::npos) << looks[0];
  }
}

// Per area: the progress is quiet; three opens with their status checks, the
// header read and the index size; one look at the pointer file, its unnamed
// file made and written; three closes; at the end its name and rename; and
// the one look for a pack's journal that an open carries out. No ftruncate
// of a file just made, no status of each new file at the sync. Eighteen,
// and a little room.
TEST_F(ResetCalls, EachLowerCaseAreaCostsEighteenCalls) {
  std::map<int, std::size_t> calls;
  for (int areas : {10, 30})
    calls[areas] = Traced(MakeBoard(areas), "!%memory").size();  // the allocator's own calls aside
  EXPECT_LE(calls[30] - calls[10], 20u * 18 + 10) << calls[10] << " calls for 10 areas, " << calls[30] << " for 30";
}

}  // namespace
