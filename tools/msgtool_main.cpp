/*
 * Passes the command line to RunMsgTool inside platform::RunProgram, whose result becomes the exit
 * code.
 */
#include "platform/runtime_exit.h"
#include "tools/msgtool/msgtool.h"

int main(int argc, char** argv) {
  return platform::RunProgram([argc, argv] { return msgtool::RunMsgTool(argc, argv); });
}
