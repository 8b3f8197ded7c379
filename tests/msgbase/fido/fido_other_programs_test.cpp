// A message folder shared with other programs: several writers at once (our
// own processes and msgtool), the modes of what we save under the user's
// creation mask, and the high-water mark an echomail tosser keeps in 1.MSG,
// with the independent peer reading what we wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fido_test_base.h"
#include "helpers/child_process.h"
#include "helpers/peers.h"
#include "platform/anonymous_file.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using test_helpers::ExitCodeOf;
using test_helpers::ListDir;
using test_helpers::ProcessResult;
using test_helpers::Spawn;
using test_helpers::TempDir;

std::string MsgtoolProgram() { return test_helpers::BinaryDir() + "/tools/msgtool"; }

int Scale() {
  const char* text = std::getenv("TALLIMO_STRESS_SCALE");
  const int scale = text != nullptr ? std::atoi(text) : 1;
  return scale > 0 ? scale : 1;
}

// msgtool with `args`, the creation mask `mask` set before it starts.
ProcessResult MsgtoolUnderMask(const std::string& mask, const std::vector<std::string>& args,
                               const std::string& input = "text\n") {
  std::vector<std::string> shell{"-c", "umask " + mask + " && exec \"$0\" \"$@\"", MsgtoolProgram()};
  shell.insert(shell.end(), args.begin(), args.end());
  return test_helpers::RunProcessWithInput("/bin/sh", shell, "/", input, {{"LC_ALL", "C"}}, 120);
}

// The subject of every message file of the folder, by number.
std::map<int, std::string> SubjectsOnDisk(const std::string& folder) {
  std::map<int, std::string> subjects;
  auto base = OpenFido(folder);
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    subjects[base->GetNumber()] = base->GetSubject();
  }
  return subjects;
}

// Each writer notes "number subject" of every save it was told of, in its own
// file; a failed save is noted as number 0.
TEST(FidoOtherPrograms, EightWritersAtOnceNeverFailASaveAndEachSaveIsThereOnce) {
  if (!test_helpers::Exists(MsgtoolProgram())) GTEST_SKIP() << "msgtool not built";
  TempDir dir;
  const std::string folder = dir / "area";
  test_helpers::MakeDirs(folder);
  const int each = 25 * Scale();
  constexpr int kWriters = 8;
  auto note = [&](int writer) { return dir / ("writer" + std::to_string(writer)); };
  // Half of them save through the library in a child of ours, half run
  // msgtool post once per message.
  auto library = [&](int writer) {
    return [&, writer] {
      std::ofstream out(note(writer));
      FidoBase base;
      base.SetBasePath(folder);
      if (base.OpenBase() != 0) return 1;
      for (int i = 0; i < each; ++i) {
        const std::string subject = "L" + std::to_string(writer) + "-" + std::to_string(i);
        const std::uint16_t status = SaveSimple(base, "Writer", "All", subject, subject + "\r");
        out << (status == 0 ? base.GetNumber() : 0) << ' ' << subject << '\n';
      }
      return 0;
    };
  };
  auto msgtool = [&](int writer) {
    return [&, writer] {
      std::ofstream out(note(writer));
      for (int i = 0; i < each; ++i) {
        const std::string subject = "M" + std::to_string(writer) + "-" + std::to_string(i);
        const ProcessResult r = test_helpers::RunProcessWithInput(
            MsgtoolProgram(), {"post", "fido:" + folder + "/", "--from", "Tool", "--to", "All", "--subject", subject},
            "/", subject + "\n", {{"LC_ALL", "C"}}, 120);
        out << (r.exitCode == 0 ? std::atoi(r.out.c_str()) : 0) << ' ' << subject << '\n';
      }
      return 0;
    };
  };
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) writers.push_back(w % 2 == 0 ? Spawn(library(w)) : Spawn(msgtool(w)));
  for (pid_t pid : writers) EXPECT_EQ(ExitCodeOf(pid), 0);

  const std::map<int, std::string> onDisk = SubjectsOnDisk(folder);
  std::map<int, std::string> told;
  int failed = 0;
  for (int w = 0; w < kWriters; ++w) {
    std::ifstream in(note(w));
    int number = 0;
    std::string subject;
    while (in >> number >> subject) {
      if (number == 0) {
        ++failed;
        continue;
      }
      EXPECT_TRUE(told.emplace(number, subject).second) << "number " << number << " told twice";
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(told.size(), static_cast<std::size_t>(kWriters * each));
  EXPECT_EQ(onDisk, told) << "every save told is there, under its number, once";
  EXPECT_EQ(ListDir(folder).size(), static_cast<std::size_t>(kWriters * each)) << "no temporary file left";

  // The peer reads all of them.
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  const ProcessResult r = test_helpers::RunPeer(peer, {"--net", "dump", "sdm", folder}, "/");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  std::string first;
  std::getline(lines, first);
  EXPECT_EQ(nlohmann::json::parse(first)["num_msg"], kWriters * each);
}

// The mode of every file a save or a last-read store makes, in a process
// started under each mask: what any new file of the user gets.
TEST(FidoOtherPrograms, SavedFilesAndTheLastReadFileFollowTheCreationMask) {
  if (!test_helpers::Exists(MsgtoolProgram())) GTEST_SKIP() << "msgtool not built";
  for (const auto& [mask, mode] : {std::pair<std::string, unsigned>{"002", 0664}, {"022", 0644}, {"077", 0600}}) {
    SCOPED_TRACE("umask " + mask);
    TempDir dir;
    const std::string area = "fido:" + std::string(dir.path()) + "/";
    for (const char* kind : {"local", "echo", "net"}) {
      const ProcessResult r = MsgtoolUnderMask(mask, {"post", area, "--from", "A", "--to", "B", "--subject", kind,
                                                      "--kind", kind, "--orig", "2:280/1", "--dest", "2:280/2"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    ASSERT_EQ(MsgtoolUnderMask(mask, {"lastread", area, "3", "7"}).exitCode, 0);
    const auto names = ListDir(dir.path());
    EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "LastRead"}));
    for (const std::string& name : names) {
      struct stat info {};
      ASSERT_EQ(::stat((dir / name).c_str(), &info), 0) << name;
      EXPECT_EQ(info.st_mode & 0777, mode) << name;
    }
  }
}

// Where no file without a name can be made, the named temporary file that
// stands in is made with the same bits.
TEST(FidoOtherPrograms, ASaveThroughANamedTemporaryFileGetsTheSameMode) {
  TempDir dir;
  platform::AllowAnonymousFiles(false);
  auto base = OpenFido(dir.path());
  const std::uint16_t status = SaveSimple(*base, "A", "B", "named", "x\r");
  platform::AllowAnonymousFiles(true);
  ASSERT_EQ(status, 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "1.msg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"1.msg"}));
}

// An echomail tosser keeps 1.MSG of an echo area as its high-water mark and
// overwrites it: our first echo message goes to 2.MSG; net and local mail
// keep 1.MSG. The peer, reading the area as the kind it is, finds it.
TEST(FidoOtherPrograms, AFirstEchoMessageIsSavedAs2MsgAndNetOrLocalMailAs1Msg) {
  struct Case {
    std::uint8_t kind;
    std::vector<std::string> before;  // files already there
    int number;
    const char* peerKind;
  };
  const Case cases[] = {
      {1, {}, 2, "--echo"},        {1, {"1.msg"}, 2, "--echo"},  // the mark alone
      {1, {"5.msg"}, 6, "--echo"}, {2, {}, 1, "--net"},         {0, {}, 1, "--net"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " after " + std::to_string(c.before.size()) + " files");
    TempDir dir;
    for (const std::string& name : c.before) test_helpers::WriteBytes(dir / name, MessageFile({.subject = "theirs"}));
    auto base = OpenFido(dir.path());
    base->SetMailKind(c.kind);
    ASSERT_EQ(SaveSimple(*base, "Ours", "All", "ours", "our text\r"), 0);
    EXPECT_EQ(base->GetNumber(), c.number);
    EXPECT_TRUE(test_helpers::Exists(dir / (std::to_string(c.number) + ".msg")));
    if (!c.before.empty()) continue;
    EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{std::to_string(c.number) + ".msg"}));
    TALLIMO_REQUIRE_PEER(peer, "mbpeer");
    const ProcessResult r = test_helpers::RunPeer(peer, {c.peerKind, "dump", "sdm", dir.path()}, "/");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string area, message;
    std::getline(lines, area);
    ASSERT_TRUE(std::getline(lines, message)) << r.out;
    EXPECT_EQ(nlohmann::json::parse(area)["num_msg"], 1);
    const auto read = nlohmann::json::parse(message);
    EXPECT_EQ(read["uid"], c.number);
    EXPECT_EQ(read["subj"], "ours");
    EXPECT_EQ(read["text"], "our text\r");
  }
}

}  // namespace
