/*
 * Starts and collects the processes of a stress run, and writes and reads the board files around
 * ptrreset. A pid from Start is collected once, either by WaitFor or by polling Ended until it
 * answers true; both translate the status the same way.
 */
#include "stress/stress_processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "config/config_record.h"
#include "helpers/test_board.h"

extern char** environ;

namespace stress {

pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& output) {
  // The pointers lead into `program` and `args` without copying, so those strings must outlive the
  // spawn call. The list has to end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added, so a relative `output` is opened inside `cwd`.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending lets several processes share one output file without writing over each other's
  // lines.
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

namespace {
// Exit codes are never negative, so the sign tells the cases apart: a process ended by signal 9
// gives -9.
int ResultOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }
}  // namespace

int WaitFor(pid_t pid) {
  int status = 0;
  // Waits again when a signal interrupts the call.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return ResultOf(status);
}

bool Ended(pid_t pid, int& result) {
  int status = 0;
  // waitpid answers 0 while the process still runs; `result` is then left as it was.
  if (waitpid(pid, &status, WNOHANG) != pid) return false;
  result = ResultOf(status);
  return true;
}

std::string WorkerProgram() { return test_helpers::BinaryDir() + "/tests/stress/stress_worker"; }
std::string PtrresetProgram() { return test_helpers::BinaryDir() + "/tools/ptrreset"; }

void WriteResetBoard(const std::string& board, const std::string& areaLine) {
  test_helpers::MakeDirs(board + "/data");
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kDataPath, 79, board + "/data/");
  record.SetText(config::cfg::kAreasPath, 79, board + "/");
  record.SetText(config::cfg::kHudsonPath, 79, board + "/base/");
  test_helpers::WriteBytes(board + "/TALLIMO.CFG", test_helpers::Bytes(record.bytes.begin(), record.bytes.end()));
  test_helpers::WriteText(board + "/AREAS.TLM", "Stress\r\n;\r\n" + areaLine + "\r\n");
}

std::int32_t StressPointer(const std::string& board, const char* pointerFile) {
  test_helpers::Bytes b = test_helpers::ReadBytes(board + "/data/" + pointerFile);
  // A pointer file of any size but 4 bytes, an empty one included, counts as no pointer.
  return b.size() == 4 ? static_cast<std::int32_t>(test_helpers::GetU32(b, 0)) : -1;
}

}  // namespace stress
