// Lays out the demo board in the folder given: TALLIMO.CFG (written by our
// own record code, DOS paths on drive C:), AREAS.TLM naming a base of each
// kind, and the bases' folders; scripts/demo-bases then saves the messages
// through msgtool. TALLIMO_DRIVES must map C: to <folder>/c.
// A failure is one line on standard error naming the step and its status.
#include <cstdio>
#include <string>

#include "common/error_texts.h"
#include "platform/runtime_exit.h"
#include "tools/demo_board.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_board <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  std::string step;
  int code = platform::RunProgram([&] { return tools::LayOutDemoBoard(folder, step); });
  if (code == tools::kBoardAlreadyLaidOut) {
    std::fprintf(stderr, "demo_board: %s\n", step.c_str());
  } else if (code != 0) {
    std::fprintf(stderr, "demo_board: %s failed: %s (status %d)\n", step.c_str(),
                 common::RunTimeErrorText(static_cast<std::uint16_t>(code)).c_str(), code);
  }
  return code;
}
