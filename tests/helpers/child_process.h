// Work forked into a child process, for tests of several processes on one
// base, and a test program that runs in a current folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "helpers/test_board.h"

namespace test_helpers {

// Runs `work` in a child process, whose exit code is what work answers.
template <typename Work>
pid_t Spawn(Work work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  return pid;
}

// Waits for the child; 100 when it did not exit by itself.
inline int ExitCodeOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Registered once per test program: the program runs in a fresh current
// folder, so that tests checking nothing lands there do not meet other
// programs run beside it.
class OwnCurrentFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempDir>();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_->path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    folder_.reset();
  }

 private:
  std::unique_ptr<TempDir> folder_;
  std::filesystem::path previous_;
};

}  // namespace test_helpers
