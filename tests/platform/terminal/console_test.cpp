// The console: capture in-process, standard output and standard error
// without a terminal, and the controlling terminal driven through tmux.
#include "platform/terminal/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/test_board.h"

namespace {

using test_helpers::ReadBytes;
using test_helpers::RunProcess;

std::string Probe() { return test_helpers::BinaryDir() + "/tests/platform/terminal/platform_console_probe"; }

TEST(Console, CaptureCollectsEveryKindOfOutput) {
  platform::ConsoleCaptureBegin();
  platform::ConsoleWrite("Reading ");
  platform::ConsoleWriteLine("AREAS.TLM");
  platform::ConsoleWriteLine();
  platform::ConsoleWriteErrorLine(">>> File not found at address 0000:0001!");
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "Reading AREAS.TLM\n\n>>> File not found at address 0000:0001!\n");
  platform::ConsoleCaptureBegin();
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "");
}

TEST(Console, WithoutTerminalLinesGoToStandardOutputAndTheErrorLineToStandardError) {
  test_helpers::TempDir dir;
  test_helpers::ProcessResult result = RunProcess(Probe(), {}, dir.path());
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.out, "Probe line one\npartial line\nno terminal\n");
  EXPECT_EQ(result.err, ">>> Path not found (code 3)!\n");
}

// Runs the probe inside a detached 80x25 tmux session, its standard output
// redirected to a file, and returns the screen once it has ended.
class TerminalSession {
 public:
  explicit TerminalSession(const test_helpers::TempDir& dir)
      : socket_("tallimo-console-" + std::to_string(::getpid())), dir_(dir) {}
  ~TerminalSession() { Tmux("kill-server"); }

  bool Run(const std::string& command) {
    test_helpers::WriteText(dir_ / "tmux.conf", "set -g status off\n");  // all 25 rows for the pane
    std::string line = "-f " + (dir_ / "tmux.conf") + " new-session -d -x 80 -y 25 \"" + command +
                       "; printf probe-ended-\\$?; sleep 60\"";
    if (Tmux(line) != 0) return false;
    for (int i = 0; i < 100; ++i) {
      if (Screen().find("probe-ended-") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string Screen() {
    std::string file = dir_ / "screen.txt";
    Tmux("capture-pane -p > " + file);
    auto bytes = ReadBytes(file);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  int Tmux(const std::string& arguments) {
    return std::system(("tmux -L " + socket_ + " " + arguments + " 2>/dev/null").c_str());
  }
  std::string socket_;
  const test_helpers::TempDir& dir_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Console, OnATerminalRedirectingStandardOutputCapturesNothing) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  test_helpers::TempDir dir;
  TerminalSession session(dir);
  ASSERT_TRUE(session.Run("clear; " + Probe() + " > " + (dir / "out.txt") + " 2> " + (dir / "err.txt")));
  EXPECT_TRUE(ReadBytes(dir / "out.txt").empty());
  EXPECT_TRUE(ReadBytes(dir / "err.txt").empty());
  std::vector<std::string> screen = Lines(session.Screen());
  ASSERT_GE(screen.size(), 25u);
  // The error line was written on the bottom row and its line end scrolled
  // the screen by one line, taking the first line away; the shell's text
  // lands on the cleared bottom row.
  EXPECT_EQ(screen[0], "partial line");
  EXPECT_EQ(screen[1], "on a terminal");
  EXPECT_EQ(screen[23], ">>> Path not found (code 3)!");
  EXPECT_EQ(screen[24], "probe-ended-3");
}

}  // namespace
