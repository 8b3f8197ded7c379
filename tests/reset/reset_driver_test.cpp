// The driver in-process, where the host and the console can be stood in for.
#include "reset/reset_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "config/config_record.h"
#include "helpers/fault_sweep.h"
#include "helpers/scripted_host.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/console.h"

namespace {

// Fixture that runs the driver inside this process. The tests write and read TALLIMO.CFG by its
// bare name, so SetUp makes the temporary board the working directory, and the scripted Windows
// host is put in place before each run.
class ResetDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a null buffer and size 0 getcwd allocates the string itself, so it is copied into
    // previous_ and then freed here.
    char* cwd = getcwd(nullptr, 0);
    previous_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(board_.path().c_str()), 0);
    platform::SetHost(&windows_);
  }
  // The host pointer and the working directory belong to the whole process, not to the fixture.
  // The pointer refers to the member windows_, so it must be cleared before the fixture is
  // destroyed.
  void TearDown() override {
    platform::SetHost(nullptr);
    EXPECT_EQ(chdir(previous_.c_str()), 0);
  }
  // Returns the console text and hands the exit code back through `code`. RunReset is called
  // directly here, without the RunProgram wrapper the fault sweep needs.
  std::string RunCaptured(int& code) {
    platform::ConsoleCaptureBegin();
    code = reset::RunReset();
    return platform::ConsoleCaptureEnd();
  }

  test_helpers::TempDir board_;
  std::string previous_;
  test_helpers::ScriptedHost windows_ = test_helpers::ScriptedHost::Windows();  // 3.1, enhanced mode
};

TEST_F(ResetDriverTest, WindowsLineSharesItsLineWithWhatFollows) {
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kAreasPath, 79, board_.path() + "/");
  config::WriteConfigFile("TALLIMO.CFG", record);
  // A title line and a ";" line but no areas: the run succeeds with nothing to reset.
  test_helpers::WriteText(board_ / "AREAS.TLM", "T\r\n;\r\n");
  int code = -1;
  std::string out = RunCaptured(code);
  EXPECT_EQ(code, 0);
  // Compares only what precedes the first five newlines in a row. The Windows text ends without a
  // newline, and the five spaces after it already belong to the resetting message. If the newlines
  // are missing, find gives npos and the whole output is compared, which fails and shows it.
  EXPECT_EQ(out.substr(0, out.find("\n\n\n\n\n")),
            "Fernwick's Tallimo\n             Version 1.15\n\n"
            "Running under MS Windows.     Resetting message pointers to high message number.");
}

// No configuration is written, so the run stops with 5, and here a newline does follow the Windows
// text.
TEST_F(ResetDriverTest, WindowsLineEndedByTheEmptyLineOfAMissingConfiguration) {
  int code = -1;
  std::string out = RunCaptured(code);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(out, "Fernwick's Tallimo\n             Version 1.15\n\n"
                 "Running under MS Windows.\nTALLIMO.CFG Not found, exiting errorlevel 5\n"
                 "TALLIMO.CFG (" +
                     board_.path() + "/TALLIMO.CFG): not found\n");
}

// Every file operation of a whole run fails in turn. Each run either ends
// with one of the tool's own answers or with the run-time error of that
// failure, and "Done." always comes with the right pointer file.
TEST_F(ResetDriverTest, EveryFailingFileOperationEndsWithAnHonestAnswer) {
  platform::SetHost(nullptr);
  test_helpers::MakeDirs(board_ / "data");
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kAreasPath, 79, board_.path() + "/");
  record.SetText(config::cfg::kDataPath, 79, board_ / "data/");
  config::WriteConfigFile("TALLIMO.CFG", record);
  {
    // Three saved messages make 3 the number the pointer file must hold after a good run. The
    // block closes and destroys the base before file operations are counted.
    auto base = msgbase::NewMessageBase('J');
    base->SetBasePath(board_ / "AREA");
    ASSERT_EQ(base->CreateBase(0, 0), 0);
    ASSERT_EQ(base->OpenBase(), 0);
    for (int i = 0; i < 3; ++i) {
      base->NewMessage();
      base->SetToName("All");
      base->PutLine("text");
      ASSERT_EQ(base->SaveMessage(), 0);
    }
    ASSERT_EQ(base->CloseBase(), 0);
  }
  test_helpers::WriteText(board_ / "AREAS.TLM", "T\r\n;\r\n!AREA AREA\r\n");
  const std::string pointer = board_ / "data/AREA.NUM";

  // RunProgram turns a run-time error into an exit code, so an injected failure comes back as a
  // value the switch below can judge. The text goes to the shared `out`, which the check reads
  // afterwards.
  auto run = [&](std::string& out) {
    platform::ConsoleCaptureBegin();
    int code = platform::RunProgram(reset::RunReset);
    out = platform::ConsoleCaptureEnd();
    return code;
  };
  std::string out;
  ASSERT_EQ(run(out), 0);
  // Guards the sweep itself: a run with hardly any file operations would leave almost nothing to
  // fail.
  ASSERT_GT(test_helpers::FileOperationsOf([&] { run(out); }), 10u);

  constexpr platform::DosError kInjected = test_helpers::kInjectedFault;
  test_helpers::ForEveryFault(
      [&] {
        // The pointer file of the run before is removed, so a run that claims success cannot pass
        // on an old file.
        std::remove(pointer.c_str());
        return 0;
      },
      [&](int) { return run(out); },
      [&](int, int code, const test_helpers::Fault& fault) {
        const std::string what = fault.what + ":\n" + out;
        auto says = [&](std::string_view text) { return out.find(text) != std::string::npos; };
        switch (code) {
          case 0: {
            EXPECT_TRUE(says("\n\n\nDone.\n")) << what;
            test_helpers::Bytes b = test_helpers::ReadBytes(pointer);
            // The size is checked before the number is read from the bytes. A failed ASSERT leaves
            // only this lambda, not the test.
            ASSERT_EQ(b.size(), 4u) << what;
            EXPECT_EQ(test_helpers::GetU32(b, 0), 3u) << what;
            break;
          }
          case 1:
            EXPECT_TRUE(says("Error -- Could not open messagebase.\n") ||
                        says("Error -- Could not Close messagebase.\n") || says("Can't find "))
                << what;
            break;
          case 5:
            EXPECT_TRUE(says("TALLIMO.CFG Not found, exiting errorlevel 5\n")) << what;
            break;
          case 10:
            EXPECT_TRUE(says("Configuration Incorrect, exiting errorlevel 10\n")) << what;
            break;
          case kInjected:
            EXPECT_TRUE(says(">>> Hardware failure at address ")) << what;
            // A run that ended in a run-time error must not have claimed success first.
            EXPECT_FALSE(says("Done.")) << what;
            break;
          default:
            ADD_FAILURE() << "exit code " << code << ", " << what;
        }
      });
}

}  // namespace
