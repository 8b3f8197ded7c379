/*
 * Command-line entry of the pointer reset: it answers the standard options, checks the arguments,
 * then runs the reset inside platform::RunProgram, whose result becomes the exit code. No area is
 * touched until every argument has been accepted.
 */
#include <cstdio>
#include <string>
#include <string_view>

#include "common/program_info.h"
#include "platform/runtime_exit.h"
#include "reset/reset_driver.h"

namespace {

constexpr const char* kHelp = "Usage: ptrreset [--quiet]\n"
                              "Writes the highest message number of every area listed in AREAS.TLM into its\n"
                              "pointer file <stem>.NUM in the data folder. Reads TALLIMO.CFG in the current folder.\n"
                              "  -q, --quiet   write only what went wrong (for cron)\n"
                              "Exit codes: 0 done, 1 area list or message base failure (the other areas are\n"
                              "still reset), 2 bad usage, 5 no TALLIMO.CFG, 10 TALLIMO.CFG too short,\n"
                              "other values run-time errors. See ptrreset(1).\n";

// The options, or false (after telling why) for anything else: a typo must
// not run the whole reset.
bool ParseOptions(int argc, char** argv, reset::ResetOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
      continue;
    }
    // A lone "-" counts as an option, an empty argument as an unexpected one. The first bad
    // argument ends the parsing, so only that one is reported.
    const std::string what = arg.starts_with("-") ? "unknown option" : "unexpected argument";
    std::fprintf(stderr, "ptrreset: %s '%s'\nUsage: ptrreset [--quiet]; ptrreset --help tells more.\n", what.c_str(),
                 argv[i]);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before ParseOptions, which knows only the quiet option and would refuse --help as
  // unknown.
  if (common::AnswerStandardOption(argc, argv, "ptrreset", kHelp)) return 0;
  reset::ResetOptions options;
  if (!ParseOptions(argc, argv, options)) return reset::kExitUsage;
  return platform::RunProgram([&options] { return reset::RunResetWith(options); });
}
