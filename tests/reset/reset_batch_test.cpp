// The pointer files of a run are put in place together at one sync: after a
// failure or a crash at any step each holds its old or its new number, and
// nothing else is left in the data folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helpers/fault_sweep.h"
#include "helpers/reset_config.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/console.h"
#include "reset/reset_driver.h"

namespace {

using test_helpers::Bytes;

constexpr std::uint32_t kOldNumber = 77;

class ResetBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    previous_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(board_.path().c_str()), 0);
    platform::SetHost(nullptr);
    test_helpers::MakeDirs(board_ / "data");
    test_helpers::WriteBytes(board_ / "TALLIMO.CFG", test_helpers::ResetConfigBytes(board_ / "data/", board_ / ""));
  }
  void TearDown() override { EXPECT_EQ(chdir(previous_.c_str()), 0); }

  // JAM areas A0, A1, ... where area k holds k messages; their pointer
  // files hold kOldNumber.
  void MakeAreas(int count) {
    std::string list = "T\r\n;\r\n";
    for (int k = 0; k < count; ++k) {
      const std::string name = "A" + std::to_string(k);
      auto base = msgbase::NewMessageBase('J');
      base->SetBasePath(board_ / name);
      ASSERT_EQ(base->CreateBase(0, 0), 0);
      ASSERT_EQ(base->OpenBase(), 0);
      for (int i = 0; i < k; ++i) {
        base->NewMessage();
        base->SetToName("All");
        base->PutLine("text");
        ASSERT_EQ(base->SaveMessage(), 0);
      }
      ASSERT_EQ(base->CloseBase(), 0);
      list += "!" + (board_ / name) + " " + name + "\r\n";
      pointers_.push_back(name + ".NUM");
    }
    test_helpers::WriteText(board_ / "AREAS.TLM", list);
  }
  void PutOldPointers() {
    Bytes old(4);
    test_helpers::PutU32(old, 0, kOldNumber);
    for (const std::string& name : pointers_) test_helpers::WriteBytes(board_ / ("data/" + name), old);
  }
  std::uint32_t Pointer(const std::string& name) {
    const Bytes bytes = test_helpers::ReadBytes(board_ / ("data/" + name));
    return bytes.size() == 4 ? test_helpers::GetU32(bytes, 0) : 0xDEADBEEF;
  }
  int Run(std::string& out) {
    platform::ConsoleCaptureBegin();
    const int code = platform::RunProgram([] { return reset::RunResetWith({.quiet = true}); });
    out = platform::ConsoleCaptureEnd();
    return code;
  }
  // Each pointer file old or new, and nothing else in the data folder.
  void ExpectOldOrNew(const std::string& what) {
    EXPECT_EQ(test_helpers::ListDir(board_ / "data"), pointers_) << what;
    for (std::size_t k = 0; k < pointers_.size(); ++k) {
      const std::uint32_t now = Pointer(pointers_[k]);
      EXPECT_TRUE(now == kOldNumber || now == k) << what << ": " << pointers_[k] << " holds " << now;
    }
  }

  test_helpers::TempDir board_;
  std::string previous_;
  std::vector<std::string> pointers_;  // sorted as the folder lists them, for up to 10 areas
};

TEST_F(ResetBatch, ARunOverManyAreasSyncsOnceAndSyncsTheDataFolderOnce) {
  MakeAreas(10);
  PutOldPointers();
  std::string out;
  platform::ClearFaults();
  ASSERT_EQ(Run(out), 0) << out;
  // One sync of the file system for every pointer file, one of the folder
  // for every new entry.
  EXPECT_EQ(platform::SyncCount(), 2u);
  for (std::size_t k = 0; k < pointers_.size(); ++k) EXPECT_EQ(Pointer(pointers_[k]), k) << pointers_[k];
  EXPECT_EQ(test_helpers::ListDir(board_ / "data"), pointers_);
}

TEST_F(ResetBatch, AFailureAtAnyStepKeepsEachPointerOldOrNewAndLeavesNoTemporary) {
  MakeAreas(3);
  for (int errnoValue : {EIO, ENOSPC}) {
    test_helpers::ForEveryErrno(
        [&] {
          PutOldPointers();
          return 0;
        },
        [&](int) {
          std::string out;
          const int code = Run(out);
          return std::make_pair(code, out);
        },
        [&](int, const std::pair<int, std::string>& outcome, const test_helpers::Fault& fault) {
          const auto& [code, out] = outcome;
          const std::string what = fault.what + ", errno " + std::to_string(errnoValue) + ":\n" + out;
          ExpectOldOrNew(what);
          if (code == 0) {
            for (std::size_t k = 0; k < pointers_.size(); ++k) EXPECT_EQ(Pointer(pointers_[k]), k) << what;
          } else {
            // A pointer file named in the run-time error kept its old number.
            for (const std::string& name : pointers_) {
              if (out.find(board_ / ("data/" + name) + ": ") == std::string::npos) continue;
              EXPECT_NE(out.find(">>> "), std::string::npos) << what;
              EXPECT_EQ(Pointer(name), kOldNumber) << what;
            }
          }
        },
        errnoValue);
  }
}

TEST_F(ResetBatch, ACrashAtAnyStepLeavesEachPointerOldOrNewAndNoTemporary) {
  if (!test_helpers::AnonymousFilesIn(board_ / "data")) {
    GTEST_SKIP() << "this file system makes no unnamed file: a crash may leave a named one";
  }
  MakeAreas(3);
  PutOldPointers();
  std::string out;
  const unsigned total = test_helpers::FileOperationsOf([&] { Run(out); });
  ASSERT_GT(total, 0u);
  for (unsigned nth = 1; nth <= total; ++nth) {
    const std::string what = "crash at file call " + std::to_string(nth) + " of " + std::to_string(total);
    PutOldPointers();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::ClearFaults();
      platform::InjectCrash(nth);
      std::string ignored;
      _exit(Run(ignored));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_EQ(WEXITSTATUS(status), platform::kCrashExitCode) << what;
    ExpectOldOrNew(what);
  }
}

}  // namespace
