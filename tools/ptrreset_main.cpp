/*
 * Answers a standard option such as help if one was given, and otherwise runs the pointer reset
 * under platform::RunProgram.
 */
#include "common/program_info.h"
#include "platform/runtime_exit.h"
#include "reset/reset_driver.h"

namespace {

constexpr const char* kHelp =
    "Usage: ptrreset\n"
    "Writes the highest message number of every area listed in AREAS.TLM into its\n"
    "pointer file <stem>.NUM in the data folder. Reads TALLIMO.CFG in the current folder.\n"
    "Exit codes: 0 done, 1 area list or message base failure, 5 no TALLIMO.CFG,\n"
    "10 TALLIMO.CFG too short, other values run-time errors. See ptrreset(1).\n";

}  // namespace

// An answered option returns 0 before RunReset is entered, so no pointer file is written on that
// path.
int main(int argc, char** argv) {
  if (common::AnswerStandardOption(argc, argv, "ptrreset", kHelp)) return 0;
  return platform::RunProgram(reset::RunReset);
}
