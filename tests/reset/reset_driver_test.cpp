// The driver in-process, where the host and the console can be stood in for.
#include "reset/reset_driver.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/config_record.h"
#include "platform/console.h"
#include "platform/host.h"
#include "support_lib/scripted_host.h"
#include "support_lib/test_board.h"

namespace {


class ResetDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* cwd = getcwd(nullptr, 0);
    previous_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(board_.path().c_str()), 0);
    platform::SetHost(&windows_);
  }
  void TearDown() override {
    platform::SetHost(nullptr);
    EXPECT_EQ(chdir(previous_.c_str()), 0);
  }
  std::string RunCaptured(int& code) {
    platform::ConsoleCaptureBegin();
    code = reset::RunReset();
    return platform::ConsoleCaptureEnd();
  }

  testing_board::TempDir board_;
  std::string previous_;
  testing_board::ScriptedHost windows_ = testing_board::ScriptedHost::Windows();  // 3.1, enhanced mode
};

TEST_F(ResetDriverTest, WindowsLineSharesItsLineWithWhatFollows) {
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kAreasPath, 79, board_.path() + "/");
  config::WriteConfigFile("TALLIMO.CFG", record);
  testing_board::WriteText(board_ / "AREAS.TLM", "T\r\n;\r\n");
  int code = -1;
  std::string out = RunCaptured(code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.substr(0, out.find("\n\n\n\n\n")),
            "Fernwick's Tallimo\n             Version 1.15\n\n"
            "Running under MS Windows.     Resetting message pointers to high message number.");
}

TEST_F(ResetDriverTest, WindowsLineEndedByTheEmptyLineOfAMissingConfiguration) {
  int code = -1;
  std::string out = RunCaptured(code);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(out,
            "Fernwick's Tallimo\n             Version 1.15\n\n"
            "Running under MS Windows.\nTALLIMO.CFG Not found, exiting errorlevel 5\n");
}

}  // namespace
