// ptrreset: writes every listed base's highest message number into its
// pointer file <stem>.NUM in the data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/program_info.h"

namespace reset {

inline constexpr std::string_view kVersion = common::kSuiteVersion;

// Exit codes of the tool.
inline constexpr int kExitDone = 0;
inline constexpr int kExitAreaFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoConfig = 5;
inline constexpr int kExitBadConfig = 10;

// The pointer stem of a base path: trailing separators removed, the text
// after the last separator, at most 8 characters, '.' made '_'.
std::string PointerStem(std::string_view basePath);

struct ResetOptions {
  bool quiet = false;  // only what went wrong: for cron, which mails any output
};

// The whole run; returns the exit code. An area whose base does not open or
// close is told (its name, path and the reason) and the run goes on with the
// next one; it then ends with 1, never with "Done.". Unexpected I/O failures
// end through the run-time error exit, naming the file where there is one.
int RunResetWith(const ResetOptions& options);
int RunReset();  // with the options of a run without arguments

}  // namespace reset
