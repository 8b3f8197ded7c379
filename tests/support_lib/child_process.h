// Work run in a forked child of the test, for tests of several processes on
// one base.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace testing_board {

// Runs `work` in a child process, which exits with what it answers.
template <typename Work>
pid_t Spawn(Work work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  return pid;
}

// The child's exit code; 100 when it did not exit by itself.
inline int ExitCodeOf(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace testing_board
