// cfgedit as the user meets it: the built program in a real terminal (a
// tmux pane of its own server), driven by keys, read back from the pane.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/day_number.h"
#include "support_lib/test_board.h"

namespace {

using testing_board::Bytes;

bool TmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

// One tmux server on a socket in the test's folder, with no status line, so
// the pane is exactly the size asked for.
class TmuxSession {
 public:
  TmuxSession(const testing_board::TempDir& dir, int columns, int rows, const std::string& shellCommand)
      : tmux_("tmux -S " + Quoted(dir / "tmux.sock") + " -f " + Quoted(dir / "tmux.conf")) {
    testing_board::WriteText(dir / "tmux.conf", "set -g status off\n");
    std::string start = tmux_ + " new-session -d -s cfg -x " + std::to_string(columns) + " -y " +
                        std::to_string(rows) + " " + Quoted(shellCommand);
    started_ = std::system(start.c_str()) == 0;
  }
  ~TmuxSession() {
    std::string stop = tmux_ + " kill-server >/dev/null 2>&1";
    [[maybe_unused]] int ignored = std::system(stop.c_str());
  }
  bool Started() const { return started_; }
  void SendKeys(const std::string& keys) const {
    [[maybe_unused]] int ignored = std::system((tmux_ + " send-keys -t cfg " + keys).c_str());
  }
  void SendText(const std::string& text) const {
    [[maybe_unused]] int ignored = std::system((tmux_ + " send-keys -t cfg -l " + Quoted(text)).c_str());
  }
  std::string Capture() const { return CommandOutput(tmux_ + " capture-pane -p -t cfg"); }
  std::string Format(const std::string& format) const {
    return CommandOutput(tmux_ + " display-message -p -t cfg " + Quoted(format));
  }
  // Waits until the pane shows `text`; false after a few seconds without it.
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (Capture().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux_;
  bool started_ = false;
};

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    if (testing_board::Exists(path) && !testing_board::ReadBytes(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The program, then its exit code and the terminal settings it left, into files.
std::string ProgramThenReport(const testing_board::TempDir& dir) {
  // The shell outlives a Ctrl-C meant for the program, to report on it.
  return "trap : INT; cd " + Quoted(dir.path()) + " && " + Quoted(testing_board::BinaryDir() + "/tools/cfgedit") +
         "; echo $? > rc.txt; stty -a > stty.txt 2>&1; exec sleep 600";
}

void PutSpacedText(Bytes& b, std::size_t offset, std::size_t capacity, const std::string& text) {
  for (std::size_t i = 1; i <= capacity; ++i) b[offset + i] = ' ';
  testing_board::PutPascal(b, offset, text, capacity);
}

TEST(CfgEditInTerminal, CreateTypeSaveAndLeaveTheTerminalAsFound) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("TALLIMO.CFG file not found"), std::string::npos);
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();
  tmux.SendKeys("Down");
  tmux.SendText("Tmux Board");
  ASSERT_TRUE(tmux.WaitFor("Tmux Board")) << tmux.Capture();
  tmux.SendKeys("F10");
  ASSERT_TRUE(tmux.WaitFor("Save New Data?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();

  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find(" Session Completed "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Thank you for using a  Fernwick product."), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Have a good 'un. "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u2552"), std::string::npos) << "frame corners as their Unicode forms";
  EXPECT_NE(screen.find("\u2591"), std::string::npos) << "the shade as its Unicode form";
  EXPECT_EQ(testing_board::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));

  // The terminal is back: no alternate screen, line editing and echo on.
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
  std::string stty(reinterpret_cast<const char*>(testing_board::ReadBytes(dir / "stty.txt").data()),
                   testing_board::ReadBytes(dir / "stty.txt").size());
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo "), std::string::npos) << stty;

  // The record, laid out by hand.
  Bytes expected(568, 0);
  testing_board::PutPascal(expected, 0, "1.15", 25);
  testing_board::PutPascal(expected, 26, " Version ", 25);
  testing_board::PutU32(expected, 52, 728578);
  PutSpacedText(expected, 56, 25, "");
  PutSpacedText(expected, 82, 25, "Tmux Board");
  PutSpacedText(expected, 108, 25, "()");
  PutSpacedText(expected, 134, 25, "");
  testing_board::PutU32(expected, 160, static_cast<std::uint32_t>(common::TodayDayNumber()));
  PutSpacedText(expected, 164, 79, "C:\\RA\\MSGBASE\\");
  PutSpacedText(expected, 244, 79, "C:\\FD\\TALMDAT\\");
  PutSpacedText(expected, 324, 79, "C:\\FD\\");
  PutSpacedText(expected, 404, 79, "C:\\FD\\STAT\\");
  PutSpacedText(expected, 484, 79, "C:\\FD\\STAT\\");
  testing_board::PutU32(expected, 564, 0x807D);  // CRC-16/XMODEM of "Tmux Board()"
  EXPECT_EQ(testing_board::ReadBytes(dir / "TALLIMO.CFG"), expected);
}

// Keys that mean nothing to the form, one read at a time (a held F12), are
// not a terminal gone away; a typed NUL is not the lead byte of the next key.
TEST(CfgEditInTerminal, KeysWithoutMeaningLeaveTheFormAsItWas) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();
  for (int i = 0; i < 120; ++i) {
    tmux.SendKeys("F12");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  tmux.SendKeys("C-Space");
  tmux.SendText("Kept");  // K is also the scan code of Left
  ASSERT_TRUE(tmux.WaitFor("Kept")) << tmux.Capture();
  tmux.SendKeys("F10");
  ASSERT_TRUE(tmux.WaitFor("Save New Data?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(testing_board::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));
  Bytes record = testing_board::ReadBytes(dir / "TALLIMO.CFG");
  ASSERT_EQ(record.size(), 568u);
  EXPECT_EQ(std::string(record.begin() + 56, record.begin() + 61), "\x04Kept");
}

TEST(CfgEditInTerminal, EscAtTheQuestionLeavesACleanTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(testing_board::ReadBytes(dir / "rc.txt"), (Bytes{'0', '\n'}));
  EXPECT_FALSE(testing_board::Exists(dir / "TALLIMO.CFG"));
  EXPECT_EQ(tmux.Capture().find("Fernwick"), std::string::npos);
}

TEST(CfgEditInTerminal, SignalRestoresTheTerminal) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("C-c");  // SIGINT from the terminal
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(testing_board::ReadBytes(dir / "rc.txt"), (Bytes{'1', '3', '0', '\n'}));
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
  std::string stty(reinterpret_cast<const char*>(testing_board::ReadBytes(dir / "stty.txt").data()),
                   testing_board::ReadBytes(dir / "stty.txt").size());
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_FALSE(testing_board::Exists(dir / "TALLIMO.CFG"));
}

TEST(CfgEditInTerminal, FatalErrorLineComesAfterTheRestore) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  // A folder where the file should be: found, but it cannot be opened for writing.
  testing_board::MakeDirs(dir / "TALLIMO.CFG");
  TmuxSession tmux(dir, 80, 25, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(testing_board::ReadBytes(dir / "rc.txt"), (Bytes{'5', '\n'}));
  std::string screen = tmux.Capture();
  std::size_t line = screen.find(">>> File access denied at address ");
  ASSERT_NE(line, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(line + 34 + 4, 1), ":");
  EXPECT_EQ(screen.substr(line + 34 + 9, 1), "!");
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "0\n");
}

TEST(CfgEditInTerminal, TooSmallTerminalIsToldAndNothingChanges) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  TmuxSession tmux(dir, 60, 20, ProgramThenReport(dir));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(WaitForFile(dir / "rc.txt")) << tmux.Capture();
  EXPECT_EQ(testing_board::ReadBytes(dir / "rc.txt"), (Bytes{'1', '\n'}));
  EXPECT_NE(tmux.Capture().find("cfgedit needs an 80 x 25 terminal; this one is 60 x 20.\n"),
            std::string::npos)
      << tmux.Capture();
  EXPECT_FALSE(testing_board::Exists(dir / "TALLIMO.CFG"));
}

TEST(CfgEditWithoutTerminal, SaysSoAndExitsWithOne) {
  testing_board::TempDir dir;
  testing_board::ProcessResult result =
      testing_board::RunProcess(testing_board::BinaryDir() + "/tools/cfgedit", {}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "cfgedit needs a terminal, and it is not running in one.\n");
  EXPECT_TRUE(testing_board::ListDir(dir.path()).empty());
}

// Processor time (user + system, in clock ticks) the process has used so far.
long CpuTicks(const std::string& pid) {
  std::string stat(reinterpret_cast<const char*>(testing_board::ReadBytes("/proc/" + pid + "/stat").data()),
                   testing_board::ReadBytes("/proc/" + pid + "/stat").size());
  std::size_t close = stat.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return -1;
  long ticks = 0;
  int field = 2;
  std::size_t pos = close + 1;
  while (field < 15 && pos < stat.size()) {
    std::size_t start = stat.find_first_not_of(' ', pos);
    std::size_t end = stat.find(' ', start);
    ++field;
    if (field == 14 || field == 15) ticks += std::atol(stat.substr(start, end - start).c_str());
    pos = end;
  }
  return ticks;
}

TEST(CfgEditInTerminal, WaitsForKeysWithoutSpinningAndRedrawsWhenResized) {
  if (!TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  testing_board::TempDir dir;
  TmuxSession tmux(dir, 100, 30,
                   "cd " + Quoted(dir.path()) + " && exec " + Quoted(testing_board::BinaryDir() + "/tools/cfgedit"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("Create New File?")) << tmux.Capture();
  tmux.SendKeys("y");
  ASSERT_TRUE(tmux.WaitFor("Enter Your Name:")) << tmux.Capture();

  std::string pid = tmux.Format("#{pane_pid}");
  pid.erase(pid.find_last_not_of("\n") + 1);
  long before = CpuTicks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long after = CpuTicks(pid);
  ASSERT_GE(before, 0);
  EXPECT_LE(after - before, 5) << "a second of waiting for a key used " << (after - before) << " ticks";

  // Smaller than the form, then back: the whole form is drawn again.
  [[maybe_unused]] int ignored = std::system(("tmux -S " + Quoted(dir / "tmux.sock") +
                                              " resize-window -t cfg -x 70 -y 20").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ignored = std::system(("tmux -S " + Quoted(dir / "tmux.sock") + " resize-window -t cfg -x 80 -y 25").c_str());
  ASSERT_TRUE(tmux.WaitFor("Press F10 to accept data.")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Enter Directory for Report Summary:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Memory Available = "), std::string::npos) << screen;
  tmux.SendKeys("Escape");
}

}  // namespace
