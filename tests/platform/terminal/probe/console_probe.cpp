// A tiny program for the console tests: writes a few lines through the
// console and ends through the run-time error exit, as the real programs do.
#include <string>

#include "platform/runtime_exit.h"
#include "platform/terminal/console.h"

int main() {
  platform::SetExitHandler([](platform::ExitState& state) {
    if (state.address.IsZero()) return;
    platform::ConsoleWriteErrorLine(">>> Path not found (code " + std::to_string(state.code) + ")!");
  });
  return platform::RunProgram([]() -> int {
    platform::ConsoleWriteLine("Probe line one");
    platform::ConsoleWrite("partial ");
    platform::ConsoleWriteLine("line");
    platform::ConsoleWriteLine(platform::ConsoleIsTerminal() ? "on a terminal" : "no terminal");
    platform::RunError(3);
  });
}
