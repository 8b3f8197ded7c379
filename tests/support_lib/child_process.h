// A piece of a test run in a child process of its own, for several
// processes on one base at once.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

namespace testing_board {

// Runs `work` in a child process; answers its process id.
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
