// msgtool copy under the target's lock a stretch at a time: the lock calls
// it makes, a copy beside another writer, a copy cut short by a full file;
// and a Fido removal that reads nothing of the message. The system calls
// are counted with strace, run as a process around msgtool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "helpers/child_process.h"
#include "helpers/msgtool_runner.h"
#include "helpers/peers.h"
#include "helpers/saved_base.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"

namespace {

using nlohmann::json;
using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::LinesWith;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::Strace;
using test_helpers::TempDir;
using test_helpers::TracedMsgtool;
using test_helpers::TraceLines;

std::vector<json> List(const std::string& area) { return JsonLines(Msgtool({"list", area, "--json"}).out); }

class CopyLockTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    for (char kind : {'J', GetParam().kind}) {
      if (!test_helpers::BackEndBuilt(kind)) GTEST_SKIP() << kind << " back-end not built";
    }
    test_helpers::MakeDirs(dir_ / "target");
    target_ = GetParam().area(dir_ / "target", "area");
  }
  // A JAM source of `count` messages "Message 1" ... (see MakeSavedBase).
  std::string MakeSource(int count) {
    test_helpers::MakeSavedBase('J', dir_ / "source", count);
    return "jam:" + dir_ / "source";
  }

  TempDir dir_;
  std::string target_;
};

// 600 messages are three stretches of 256: a lock taken per stretch, where
// it was two lock calls per message before.
TEST_P(CopyLockTest, CopyTakesTheTargetsLockOncePerStretchNotPerMessage) {
  const std::string strace = Strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const std::string source = MakeSource(600);
  ASSERT_EQ(Msgtool({"create", target_}).exitCode, 0);
  ProcessResult copy = TracedMsgtool(strace, dir_ / "trace", "fcntl,flock", {"copy", source, target_});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied 600 messages\n");
  const std::vector<std::string> lines = TraceLines(dir_ / "trace");
  // Hudson takes a byte range and the whole-file lock other writers use.
  const std::size_t kinds = GetParam().kind == 'H' ? 2 : GetParam().kind == 'F' ? 0 : 1;
  EXPECT_EQ(LinesWith(lines, {"F_WRLCK", "LOCK_EX"}), 3 * kinds);
  EXPECT_EQ(LinesWith(lines, {"F_UNLCK", "LOCK_UN"}), 3 * kinds);
  EXPECT_EQ(List(target_).size(), 600u);
}

// A copy cut short (the target's file may grow no further): the refusal
// is told, every message copied before it is there whole and counted, and
// the next save gets the number after them.
TEST_P(CopyLockTest, ACopyCutShortKeepsEveryMessageBeforeItWholeAndCounted) {
  if (GetParam().kind == 'F') GTEST_SKIP() << "a Fido message is a file of its own";
  const std::string source = MakeSource(600);
  // How large the largest file of a whole copy grows, in a scratch target.
  const std::string probe = GetParam().area(dir_ / "probe", "area");
  test_helpers::MakeDirs(dir_ / "probe");
  ASSERT_EQ(Msgtool({"copy", source, probe}).exitCode, 0);
  std::uintmax_t largest = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "probe")) {
    if (entry.is_regular_file()) largest = std::max(largest, entry.file_size());
  }
  ASSERT_EQ(Msgtool({"create", target_}).exitCode, 0);
  // About two thirds of the copy fit: the cut falls in its third stretch.
  const std::string blocks = std::to_string(largest * 2 / 3 / 1024);
  ProcessResult cut =
      test_helpers::RunProcess("/bin/bash",
                               {"-c", "trap '' XFSZ; ulimit -f " + blocks + "; exec \"$0\" copy \"$1\" \"$2\"",
                                test_helpers::MsgtoolPath(), source, target_},
                               "/", {{"LC_ALL", "C"}}, 120);
  EXPECT_EQ(cut.exitCode, 1);
  // Where the file would pass the limit, told as the write that met it.
  EXPECT_NE(cut.err.find("msgtool: copy: cannot write " + dir_.path() + "/target/"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find(": the file would grow past the largest size allowed (status 101)\n"), std::string::npos)
      << cut.err;

  const std::vector<json> listed = List(target_);
  ASSERT_GT(listed.size(), 256u);
  ASSERT_LT(listed.size(), 600u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    ASSERT_EQ(listed[i]["subject"], "Message " + std::to_string(i + 1)) << i;
  }
  const std::string last = std::to_string(listed.size());
  ProcessResult read = Msgtool({"read", target_, std::to_string(listed.back()["number"].get<int>()), "--json"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("Hello number " + last), std::string::npos) << read.out;
  auto base = msgbase::NewMessageBase(GetParam().kind);
  base->SetBasePath(GetParam().kind == 'H' ? dir_ / "target/area/" : dir_ / "target/area");
  if (GetParam().kind != 'H') {
    ASSERT_EQ(base->OpenBase(), 0);
    EXPECT_EQ(base->CountActive(), static_cast<std::int32_t>(listed.size()));
    ASSERT_EQ(base->CloseBase(), 0);
  }
  ProcessResult post = Msgtool({"post", target_, "--from", "A", "--to", "B", "--subject", "After"}, "after\n");
  ASSERT_EQ(post.exitCode, 0) << post.err;
  EXPECT_EQ(post.out, std::to_string(listed.back()["number"].get<int>() + 1) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, CopyLockTest, ::testing::ValuesIn(test_helpers::kFormats), test_helpers::FormatName);

// Posters beside our copy into one base, started once the copy is under
// way: each waits at most a stretch for the lock, every message of both is
// there once, and the other software's library reads the whole base.
TEST_P(CopyLockTest, CopyBesideAnotherWriterLosesNothingAndLetsItIn) {
  const char kind = GetParam().kind;
  const int copies = 3000 * test_helpers::StressScale(), posts = 20;
  const std::string source = MakeSource(copies);
  ASSERT_EQ(Msgtool({"create", target_}).exitCode, 0);
  const auto size = [&] {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "target")) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  };
  const std::uintmax_t empty = size();
  // The copy's end, told by the child: the monotonic clock is the same in both.
  const std::string endedAt = dir_ / "copy-ended";
  const pid_t copier = test_helpers::Spawn([&] {
    ProcessResult r = Msgtool({"copy", source, target_});
    const auto ended = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string text = std::to_string(ended);
    test_helpers::WriteBytes(endedAt, test_helpers::Bytes(text.begin(), text.end()));
    return r.exitCode == 0 && r.out == "copied " + std::to_string(copies) + " messages\n" ? 0 : 1;
  });
  for (int i = 0; i < 20000 && size() == empty; ++i) usleep(100);
  const auto postsBegan = std::chrono::steady_clock::now();
  std::vector<std::string> failures;
  for (int i = 0; i < posts; ++i) {
    ProcessResult r = Msgtool(
        {"post", target_, "--from", "Poster", "--to", "All", "--subject", "Post " + std::to_string(i)}, "posted\n");
    if (r.exitCode != 0) failures.push_back(r.err);
  }
  EXPECT_EQ(test_helpers::ExitCodeOf(copier), 0);
  const test_helpers::Bytes ended = test_helpers::ReadBytes(endedAt);
  const std::chrono::steady_clock::time_point copyEnded{
      std::chrono::steady_clock::duration{std::stoll(std::string(ended.begin(), ended.end()))}};
  EXPECT_TRUE(failures.empty()) << failures.front();

  const std::vector<json> listed = List(target_);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(copies + posts));
  std::set<int> numbers;
  std::vector<std::string> copied, posted;
  std::size_t firstPost = listed.size(), lastCopy = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_TRUE(numbers.insert(listed[i]["number"].get<int>()).second) << listed[i].dump();
    if (listed[i]["from"] == "Sysop") {
      copied.push_back(listed[i]["subject"]);
      lastCopy = i;
    } else {
      posted.push_back(listed[i]["subject"]);
      firstPost = std::min(firstPost, i);
    }
  }
  ASSERT_EQ(copied.size(), static_cast<std::size_t>(copies));
  for (int i = 0; i < copies; ++i) ASSERT_EQ(copied[i], "Message " + std::to_string(i + 1));
  for (int i = 0; i < posts; ++i) EXPECT_EQ(posted.at(i), "Post " + std::to_string(i));
  // A copy that holds the lock past a second leaves it free for a while: a
  // poster waiting more than that got in between two of its stretches (a
  // bigger scale shows it; a slow build's posts may all come after).
  if (copyEnded - postsBegan > std::chrono::milliseconds(2500) && kind != 'F') {
    EXPECT_LT(firstPost, lastCopy);
  }

  const std::string peerName = kind == 'H' ? "hpeer" : "mbpeer";
  TALLIMO_REQUIRE_PEER(peer, peerName);
  const std::string type = kind == 'J' ? "jam" : kind == 'S' ? "squish" : "sdm";
  ProcessResult dump = kind == 'H' ? test_helpers::RunPeer(peer, {"dump", dir_ / "target/area"}, "/")
                                   : test_helpers::RunPeer(peer, {"dump", type, dir_ / "target/area"}, "/");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  // One line for the area, then one per message.
  EXPECT_EQ(JsonLines(dump.out).size(), static_cast<std::size_t>(copies + posts + 1));
}

// One unlink: the message file is neither opened nor read, and a number
// with no file is told as not there.
TEST(MsgtoolFidoRemove, RemovalUnlinksTheFileWithoutReadingIt) {
  const std::string strace = Strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  if (!test_helpers::BackEndBuilt('F')) GTEST_SKIP() << "fido back-end not built";
  TempDir dir;
  test_helpers::MakeSavedBase('F', dir / "fido/", 3);
  const std::string area = "fido:" + dir / "fido/";
  ProcessResult removed = TracedMsgtool(
      strace, dir / "trace", "openat,open,read,pread64,lstat,newfstatat,statx,unlink,unlinkat", {"remove", area, "2"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  const std::vector<std::string> lines = TraceLines(dir / "trace");
  EXPECT_EQ(LinesWith(lines, {"2.msg", "2.MSG"}), 1u);
  EXPECT_EQ(LinesWith(lines, {"unlink(\"" + dir / "fido/2.msg\"", "unlinkat(AT_FDCWD, \"" + dir / "fido/2.msg\""}), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "fido/2.msg"));
  EXPECT_TRUE(std::filesystem::exists(dir / "fido/3.msg"));

  ProcessResult again = Msgtool({"remove", area, "2"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("no message 2"), std::string::npos) << again.err;
}

}  // namespace
