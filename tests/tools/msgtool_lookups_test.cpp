// The name lookups and folder watches of one short msgtool run, counted
// with strace around the process: a base of lower-case files (as Linux
// tossers write them) opens with one look per file however deep it lies,
// and a command that opens one base arms no folder watch, which the kernel
// would make the exiting process wait for.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::Format;
using test_helpers::LinesWith;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::Strace;
using test_helpers::TempDir;
using test_helpers::TracedMsgtool;
using test_helpers::TraceLines;

const std::vector<std::string> kPost{"--from", "Sy Sop", "--to", "All", "--subject", "Hi"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class MsgtoolLookupsTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
    strace_ = Strace();
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed";
  }
  // A base "area" made by msgtool (lower-case files) in the folder `dir`,
  // holding one message.
  std::string MakeBase(const std::string& dir) {
    test_helpers::MakeDirs(dir);
    const std::string area = GetParam().area(dir, "area");
    EXPECT_EQ(Msgtool({"create", area}).exitCode, 0);
    EXPECT_EQ(Msgtool(With({"post", area}, kPost), "Hello\n").exitCode, 0);
    return area;
  }
  // The lines of a traced run that name something inside `dir`.
  std::vector<std::string> LinesNaming(const std::vector<std::string>& args, const std::string& dir) {
    const ProcessResult run = TracedMsgtool(strace_, dir_ / "trace", "%file", args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> named;
    for (const std::string& line : TraceLines(dir_ / "trace")) {
      if (line.find(dir) != std::string::npos) named.push_back(line);
    }
    return named;
  }

  TempDir dir_;
  std::string strace_;
};

// The formats of base files named after the base (the others have files
// that may or may not be there, looked for either way).
class NamedFilesLookupsTest : public MsgtoolLookupsTest {};

// Eleven components deep costs no more lookups than four, and no file of
// the base is asked for in a spelling it does not have; the one miss is the
// look for a pack's journal, which an open carries out where there is one.
TEST_P(NamedFilesLookupsTest, ALowerCaseBaseOpensWithOneLookPerFileAtAnyDepth) {
  const std::string shallow = dir_ / "a/b", deep = dir_ / "a/b/c/d/e/f/g/h/i";
  const std::string shallowArea = MakeBase(shallow), deepArea = MakeBase(deep);
  for (const char* command : {"list", "info"}) {
    const std::vector<std::string> atFour = LinesNaming({command, shallowArea}, shallow + "/");
    const std::vector<std::string> atEleven = LinesNaming({command, deepArea}, deep + "/");
    EXPECT_EQ(atEleven.size(), atFour.size()) << command;
    EXPECT_EQ(LinesWith(atEleven, {"ENOENT"}), LinesWith(atEleven, {".pkj\"", "ENOENT"})) << command;
    EXPECT_LE(LinesWith(atEleven, {".pkj\"", "ENOENT"}), 1u) << command;
    EXPECT_GT(atEleven.size(), 0u) << command;
  }
}

// Named in upper case through a drive over lower-case folders and files, so
// that the folders' listings are read: still no watch. A copy of many
// messages into a Fido folder arms one, which shows the trace would see it.
TEST_P(MsgtoolLookupsTest, OneCommandOverOneBaseArmsNoFolderWatch) {
  const std::string board = dir_ / "board";
  MakeBase(board + "/areas");
  const std::string fido = dir_ / "fido";
  test_helpers::MakeDirs(fido);
  const std::string watches = "inotify_init,inotify_init1,inotify_add_watch";
  const std::map<std::string, std::string> drive{{"TALLIMO_DRIVES", "C=" + board}};
  ProcessResult copy =
      TracedMsgtool(strace_, dir_ / "trace", watches,
                    {"copy", GetParam().area(board + "/areas", "area"), "fido:" + fido + "/"}, {}, drive);
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  if (TraceLines(dir_ / "trace").empty()) GTEST_SKIP() << "no folder watch can be had here";

  const std::string upper = GetParam().kind == 'F'   ? "fido:C:\\AREAS\\AREA\\"
                            : GetParam().kind == 'H' ? "hudson:7:C:\\AREAS\\AREA\\"
                                                     : std::string(GetParam().name) + ":C:\\AREAS\\AREA";
  const std::vector<std::vector<std::string>> commands{With({"post", upper}, kPost), {"list", upper}, {"info", upper}};
  for (const std::vector<std::string>& args : commands) {
    ProcessResult run = TracedMsgtool(strace_, dir_ / "trace", watches, args, "Hello\n", drive);
    EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    EXPECT_EQ(TraceLines(dir_ / "trace").size(), 0u) << args[0];
  }
  EXPECT_EQ(Msgtool({"info", GetParam().area(board + "/areas", "area")}).exitCode, 0);
}

// System calls of a traced run, every kind.
std::size_t CallsOf(const std::string& strace, const std::string& log, const std::vector<std::string>& args) {
  const ProcessResult run = TracedMsgtool(strace, log, "all", args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::size_t calls = 0;
  for (const std::string& line : TraceLines(log)) calls += line.rfind("+++", 0) != 0 && line.rfind("---", 0) != 0;
  return calls;
}

// Beyond reading the source, each message copied into a *.MSG folder is an
// unnamed file made, written, named and closed, with one read of the folder
// watch: the creation mask is looked at once for the folder, not per file.
TEST(MsgtoolCopyCalls, ACopyIntoAFidoFolderMakesSixCallsPerMessage) {
  const std::string strace = Strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  std::map<int, std::size_t> calls;
  for (int messages : {10, 30}) {
    const std::string source = "jam:" + (dir / ("src" + std::to_string(messages))) + "/area";
    test_helpers::MakeDirs(dir / ("src" + std::to_string(messages)));
    ASSERT_EQ(Msgtool({"create", source}).exitCode, 0);
    for (int i = 0; i < messages; ++i) ASSERT_EQ(Msgtool(With({"post", source}, kPost), "Hello\n").exitCode, 0);
    const std::string target = dir / ("fido" + std::to_string(messages));
    test_helpers::MakeDirs(target);
    calls[messages] = CallsOf(strace, dir / "trace", {"copy", source, "fido:" + target + "/"});
    EXPECT_EQ(test_helpers::ListDir(target).size(), static_cast<std::size_t>(messages));
  }
  // One header read of the source and five calls into the folder.
  EXPECT_LE(calls[30] - calls[10], 20u * 6) << calls[10] << " calls for 10 messages, " << calls[30] << " for 30";
}

INSTANTIATE_TEST_SUITE_P(Formats, NamedFilesLookupsTest,
                         ::testing::Values(test_helpers::FormatOf('J'), test_helpers::FormatOf('S')),
                         test_helpers::FormatName);
INSTANTIATE_TEST_SUITE_P(Formats, MsgtoolLookupsTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

}  // namespace
