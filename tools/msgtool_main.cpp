#include <string_view>

#include "platform/runtime_exit.h"
#include "tools/msgtool/msgtool.h"
#include "tools/nntp/serve_command.h"

int main(int argc, char** argv) {
  // The server is a library of its own above msgtool's.
  if (argc > 1 && std::string_view(argv[1]) == "serve") {
    return platform::RunProgram([argc, argv] { return nntp::RunServeCommand(argc - 1, argv + 1); });
  }
  return platform::RunProgram([argc, argv] { return msgtool::RunMsgTool(argc, argv); });
}
