// A program in a real terminal for tests: a tmux pane of its own server,
// driven by keys and read back from the pane.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "helpers/test_board.h"

namespace test_helpers {

inline bool TmuxInstalled() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

inline std::string Quoted(const std::string& text) {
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

inline std::string CommandOutput(const std::string& command) {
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
  TmuxSession(const test_helpers::TempDir& dir, int columns, int rows, const std::string& shellCommand)
      : tmux_("tmux -S " + Quoted(dir / "tmux.sock") + " -f " + Quoted(dir / "tmux.conf")) {
    test_helpers::WriteText(dir / "tmux.conf", "set -g status off\n");
    std::string start = tmux_ + " new-session -d -s cfg -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                        " " + Quoted(shellCommand);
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
  // The pane with attributes: SGR sequences, and shift-out / shift-in around
  // cells of the alternate character set.
  std::string CaptureWithAttributes() const { return CommandOutput(tmux_ + " capture-pane -p -e -t cfg"); }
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

}  // namespace test_helpers
