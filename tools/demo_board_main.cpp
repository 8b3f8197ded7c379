// Lays out the demo board in the folder given: TALLIMO.CFG (written by our
// own record code, DOS paths on drive C:), AREAS.TLM and a message base of
// each kind the library has. TALLIMO_DRIVES must map C: to <folder>/c.
#include <cstdio>
#include <string>

#include "platform/runtime_exit.h"
#include "tools/demo_board.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_board <folder>\n");
    return 2;
  }
  std::string folder = argv[1];
  return platform::RunProgram([&] { return tools::LayOutDemoBoard(folder); });
}
