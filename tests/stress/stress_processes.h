// Processes that run side by side on one base: started without waiting,
// their output in a file, waited for one by one.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

// The files ptrreset reads in `board`: TALLIMO.CFG with its data folder
// board/data/, and AREAS.TLM with the one area line. The pointer ptrreset
// wrote for the area of stem "stress", or -1.
void WriteResetBoard(const std::string& board, const std::string& areaLine);
// The pointer ptrreset wrote into the board's data folder, or -1.
std::int32_t StressPointer(const std::string& board, const char* pointerFile = "stress.num");

}  // namespace stress
