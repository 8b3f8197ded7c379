// ptrreset as a Linux sysop runs it: from cron (no terminal, a bare
// environment, its own working folder, an unprivileged user) over a board
// whose list was edited on Linux, with areas that cannot be reset among
// those that can; its options; area names of the DOS code page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "helpers/peers.h"
#include "helpers/reset_config.h"
#include "helpers/saved_base.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::Bytes;
using test_helpers::TempDir;

const std::string kHead = "Fernwick's Tallimo\n             Version 1.15\n\n"
                          "     Resetting message pointers to high message number.\n\n\n\n\n\n";
constexpr uid_t kNobody = 65534;
constexpr int kRunLimitSeconds = 60;

std::string Setpriv() {
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

std::int32_t PointerValue(const std::string& path) {
  Bytes b = test_helpers::ReadBytes(path);
  EXPECT_EQ(b.size(), 4u) << path;
  return b.size() == 4 ? static_cast<std::int32_t>(test_helpers::GetU32(b, 0)) : -1;
}

void Chown(const std::string& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path; }

// Every entry under `path` (and itself) given to `uid`.
void ChownAll(const std::string& path, uid_t uid) {
  Chown(path, uid);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) Chown(entry.path(), uid);
}

class ResetCron : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder the tests make is the owner's only: the other user must get in.
    ASSERT_EQ(::chmod(board_.path().c_str(), 0755), 0);
    test_helpers::MakeDirs(board_ / "bbs");
    test_helpers::MakeDirs(board_ / "data");
    test_helpers::MakeDirs(board_ / "areas");
  }

  void Configure() {
    test_helpers::WriteBytes(board_ / "bbs/TALLIMO.CFG",
                             test_helpers::ResetConfigBytes(board_ / "data/", board_ / "areas/", board_ / "hudson/"));
  }

  // As cron starts it: no terminal, no TERM, no locale, in the board's own
  // folder; as `uid` through setpriv unless it is 0.
  test_helpers::ProcessResult Run(const std::vector<std::string>& args, uid_t uid = 0,
                                  std::map<std::string, std::string> env = {}) {
    env.emplace("TERM", "\x01");
    env.emplace("LANG", "\x01");
    env.emplace("LC_ALL", "\x01");
    env.emplace("LC_CTYPE", "\x01");
    const std::string program = test_helpers::BinaryDir() + "/tools/ptrreset";
    if (uid == 0) return test_helpers::RunProcess(program, args, board_ / "bbs", env, kRunLimitSeconds);
    std::vector<std::string> all = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                    "--clear-groups", program};
    all.insert(all.end(), args.begin(), args.end());
    return test_helpers::RunProcess(Setpriv(), all, board_ / "bbs", env, kRunLimitSeconds);
  }

  TempDir board_;
};

#define REQUIRE_ANOTHER_USER()                                                               \
  if (::geteuid() != 0 || Setpriv().empty()) {                                               \
    GTEST_SKIP() << "runs ptrreset as uid 65534: needs root and setpriv, which are missing"; \
  }

// The whole night's run: a list whose lines end in LF, CR LF and CR, a
// TALLIMO.CFG the user may read but not write, a Fido folder the user may
// not list and a read-only JAM base among areas that reset fine. Each area
// that cannot be reset is told with its name, path and reason, every other
// pointer is written, and the run ends with 1.
TEST_F(ResetCron, NightlyRunResetsEveryAreaItCanAndTellsTheOthers) {
  REQUIRE_ANOTHER_USER();
  Configure();
  test_helpers::MakeDirs(board_ / "jam");
  test_helpers::MakeSavedBase('J', board_ / "jam/GOOD", 3);
  test_helpers::MakeSavedBase('J', board_ / "jam/RDONLY", 4);
  test_helpers::MakeSavedBase('S', board_ / "sq/local", 2);
  test_helpers::MakeSavedBase('F', board_ / "fido/", 2);
  test_helpers::MakeSavedBase('F', board_ / "locked/", 5);
  test_helpers::WriteText(board_ / "areas/AREAS.TLM", "Board areas\n;\r\n"
                                                      "!" +
                                                          (board_ / "jam/GOOD") +
                                                          " GOOD\n"
                                                          "$" +
                                                          (board_ / "sq/local") + " LOCAL\r\n" + (board_ / "locked/") +
                                                          " LOCKED\n"
                                                          "!" +
                                                          (board_ / "jam/RDONLY") + " RDONLY\r" + (board_ / "fido/") +
                                                          " FIDO\r\n");
  ChownAll(board_ / "jam", kNobody);
  ChownAll(board_ / "sq", kNobody);
  ChownAll(board_ / "fido", kNobody);
  Chown(board_ / "data", kNobody);
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
    ASSERT_EQ(::chmod((board_ / ("jam/RDONLY" + std::string(extension))).c_str(), 0444), 0);
  }
  ASSERT_EQ(::chmod((board_ / "locked").c_str(), 0311), 0);  // another user's: may be entered, not listed

  auto r = Run({}, kNobody);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kHead +
                       "Working on area 1 GOOD\n"
                       "Working on area 2 LOCAL\n"
                       "Working on area 3 LOCKED\n"
                       "Error -- Could not open messagebase.\n"
                       "Area 3 LOCKED, " +
                       (board_ / "locked/") +
                       ": permission denied\n"
                       "Working on area 4 RDONLY\n"
                       "Error -- Could not open messagebase.\n"
                       "Area 4 RDONLY, " +
                       (board_ / "jam/RDONLY") +
                       ": permission denied\n"
                       "Working on area 5 FIDO\n"
                       "\n\nNot done: 2 of 5 areas could not be reset.\n");
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), (std::vector<std::string>{"GOOD.NUM", "fido.num", "local.num"}));
  EXPECT_EQ(PointerValue(board_ / "data/GOOD.NUM"), 3);
  EXPECT_EQ(PointerValue(board_ / "data/local.num"), 2);
  EXPECT_EQ(PointerValue(board_ / "data/fido.num"), 2);

  // Quiet, for cron's mail: the failures and the last line, nothing else.
  r = Run({"--quiet"}, kNobody);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Error -- Could not open messagebase.\n"
                   "Area 3 LOCKED, " +
                       (board_ / "locked/") +
                       ": permission denied\n"
                       "Error -- Could not open messagebase.\n"
                       "Area 4 RDONLY, " +
                       (board_ / "jam/RDONLY") +
                       ": permission denied\n"
                       "Not done: 2 of 5 areas could not be reset.\n");
}

// A data folder the user may not make files in: pointer files already there
// and writable are written over in place (no temporary file is needed), a
// new one cannot be made and ends the run with 5, naming the file.
TEST_F(ResetCron, PointerFilesInAFolderThatTakesNoNewFileAreWrittenInPlace) {
  REQUIRE_ANOTHER_USER();
  Configure();
  test_helpers::MakeSavedBase('J', board_ / "ONE", 3);
  test_helpers::MakeSavedBase('J', board_ / "TWO", 1);
  ChownAll(board_ / "bbs", kNobody);
  for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
    Chown(board_ / ("ONE" + std::string(extension)), kNobody);
    Chown(board_ / ("TWO" + std::string(extension)), kNobody);
  }
  test_helpers::WriteBytes(board_ / "data/ONE.NUM", Bytes{9, 9, 9, 9, 9, 9});  // longer than a pointer
  Chown(board_ / "data/ONE.NUM", kNobody);
  struct stat before {};
  ASSERT_EQ(::stat((board_ / "data/ONE.NUM").c_str(), &before), 0);
  test_helpers::WriteText(board_ / "areas/AREAS.TLM", "T\n;\n!" + (board_ / "ONE") + " ONE\n");

  auto r = Run({"-q"}, kNobody);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test_helpers::ReadBytes(board_ / "data/ONE.NUM"), (Bytes{3, 0, 0, 0}));
  struct stat after {};
  ASSERT_EQ(::stat((board_ / "data/ONE.NUM").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), std::vector<std::string>{"ONE.NUM"});

  test_helpers::WriteText(board_ / "areas/AREAS.TLM",
                          "T\n;\n!" + (board_ / "ONE") + " ONE\n!" + (board_ / "TWO") + " TWO\n");
  r = Run({}, kNobody);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_THAT(r.err, ::testing::MatchesRegex(">>> File access denied at address [0-9a-f]{4}:[0-9a-f]{4}!\n" +
                                             (board_ / "data/TWO.NUM") + ": permission denied\n"));
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), std::vector<std::string>{"ONE.NUM"});
}

// A pipe, device or socket where a pointer file should be is refused with
// access denied, named as what it is, and left as it was.
TEST_F(ResetCron, PointerFileThatIsAPipeOrDeviceIsRefusedAndLeftAlone) {
  Configure();
  test_helpers::MakeSavedBase('J', board_ / "AREA", 3);
  test_helpers::WriteText(board_ / "areas/AREAS.TLM", "T\r\n;\r\n!" + (board_ / "AREA") + " AREA\r\n");
  const std::string pointer = board_ / "data/AREA.NUM";
  struct Case {
    const char* what;
    bool (*make)(const std::string&);
    bool link;  // reached through a symbolic link
  } cases[] = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, false},
      {"device", [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, false},
      {"link to fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666) == 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(pointer);
    std::filesystem::remove(board_ / "special");
    const std::string made = c.link ? board_ / "special" : pointer;
    if (!c.make(made)) {
      std::printf("skipped: this machine makes no %s\n", c.what);
      continue;
    }
    if (c.link) {
      ASSERT_EQ(::symlink(made.c_str(), pointer.c_str()), 0);
    }
    auto r = Run({});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_THAT(r.err, ::testing::MatchesRegex(">>> File access denied at address [0-9a-f]{4}:[0-9a-f]{4}!\n" +
                                               pointer + ": not a regular file \\(a pipe, device or socket\\)\n"));
    struct stat info {};
    ASSERT_EQ(::lstat(pointer.c_str(), &info), 0);
    EXPECT_EQ(c.link ? S_ISLNK(info.st_mode) : !S_ISREG(info.st_mode), true);
    ASSERT_EQ(::lstat(made.c_str(), &info), 0);
    EXPECT_FALSE(S_ISREG(info.st_mode));
    EXPECT_EQ(test_helpers::ListDir(board_ / "data"), std::vector<std::string>{"AREA.NUM"});
  }
}

// An unknown option or an argument is bad usage (2) before anything is
// read or written; -q and --quiet leave only what went wrong.
TEST_F(ResetCron, OptionsAreQuietOrBadUsage) {
  Configure();
  test_helpers::MakeSavedBase('J', board_ / "AREA", 3);
  test_helpers::WriteText(board_ / "areas/AREAS.TLM", "T\r\n;\r\n!" + (board_ / "AREA") + " AREA\r\n");
  const std::string usage = "Usage: ptrreset [--quiet]; ptrreset --help tells more.\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--hepl"}, 2, "", "ptrreset: unknown option '--hepl'\n" + usage},
      {{"-x"}, 2, "", "ptrreset: unknown option '-x'\n" + usage},
      {{"--quiet", "now"}, 2, "", "ptrreset: unexpected argument 'now'\n" + usage},
      {{"-q"}, 0, "", ""},
      {{"--quiet"}, 0, "", ""},
      {{"-q", "--quiet"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::filesystem::remove(board_ / "data/AREA.NUM");
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(test_helpers::Exists(board_ / "data/AREA.NUM"), c.code == 0);
  }

  // Quiet keeps the tool's own failures.
  std::filesystem::remove(board_ / "bbs/TALLIMO.CFG");
  auto r = Run({"-q"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, "TALLIMO.CFG Not found, exiting errorlevel 5\nTALLIMO.CFG (" + (board_ / "bbs/TALLIMO.CFG") +
                       "): not found\n");
}

// Area names stored in the DOS code page show as their letters in a UTF-8
// locale and as the nearest ASCII elsewhere; no byte of a name reaches the
// terminal as a control character.
TEST_F(ResetCron, CodePageAreaNamesShowInTheLocalesCharacters) {
  Configure();
  test_helpers::MakeSavedBase('J', board_ / "AREA", 1);
  test_helpers::WriteText(board_ / "areas/AREAS.TLM", "T\r\n;\r\n!" + (board_ / "AREA") + " Z\x81rich\x1b[2J\r\n");
  struct Case {
    const char* locale;
    std::string shown;
  } cases[] = {
      {"C.UTF-8", "Z\xC3\xBCrich\xE2\x86\x90[2J"},
      {"C", "Zurich<[2J"},
  };
  for (const Case& c : cases) {
    auto r = Run({}, 0, {{"LC_ALL", c.locale}});
    EXPECT_EQ(r.exitCode, 0) << c.locale;
    EXPECT_EQ(r.out, kHead + "Working on area 1 " + c.shown + "\n\n\nDone.\n") << c.locale;
  }
}

// Bases the independent peers wrote, in a list edited on Linux: the run
// stores what the peers' own readers say is the top of each area.
TEST_F(ResetCron, BasesThePeersWroteGetTheirPointers) {
  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  TALLIMO_REQUIRE_PEER(hpeer, "hpeer");
  Configure();
  test_helpers::MakeDirs(board_ / "hudson");
  ASSERT_EQ(test_helpers::RunPeer(mbpeer, {"post", "jam", board_ / "PEERJAM", "4"}, board_.path()).exitCode, 0);
  ASSERT_EQ(test_helpers::RunPeer(mbpeer, {"post", "squish", board_ / "PEERSQ", "6"}, board_.path()).exitCode, 0);
  ASSERT_EQ(test_helpers::RunPeer(hpeer, {"post", board_ / "hudson", "3", "5"}, board_.path()).exitCode, 0);
  test_helpers::WriteText(board_ / "areas/AREAS.TLM",
                          "T\n;\n!" + (board_ / "PEERJAM") + " JAM\n$" + (board_ / "PEERSQ") + " SQUISH\n003 HUDSON\n");
  auto r = Run({});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out, kHead + "Working on area 1 JAM\nWorking on area 2 SQUISH\nWorking on area 3 HUDSON\n\n\nDone.\n");
  EXPECT_EQ(PointerValue(board_ / "data/PEERJAM.NUM"), 4);
  EXPECT_EQ(PointerValue(board_ / "data/PEERSQ.NUM"), 6);
  EXPECT_EQ(PointerValue(board_ / "data/HUDSON.NUM"), 5);
}

}  // namespace
