// The suite's version and the two options every program answers on Linux.
#pragma once

#include <string_view>

namespace common {

inline constexpr std::string_view kSuiteVersion = "1.15";

// When the first argument is --help or --version: writes the help text or
// "<program> <version>" to standard output and answers true (the program
// then ends with 0). Any other arguments are left alone.
bool AnswerStandardOption(int argc, char** argv, std::string_view program, std::string_view help);

}  // namespace common
