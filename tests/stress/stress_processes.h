// Processes that run side by side on one base: started without waiting,
// their output in a file, waited for one by one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace stress {

// Starts program with args in cwd, stdout and stderr to `output`; -1 when it
// could not be started.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& output);
// Waits for the process: its exit code, or -signal when a signal ended it.
int WaitFor(pid_t pid);
// The same without blocking: true with the result once it has ended.
bool Ended(pid_t pid, int& result);

std::string WorkerProgram();
std::string PtrresetProgram();

}  // namespace stress
