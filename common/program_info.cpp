/*
 * Answers a help or version request from the first argument alone; the caller must end the program
 * on true.
 */
#include "common/program_info.h"

#include <cstdio>
#include <string>

namespace common {

bool AnswerStandardOption(int argc, char** argv, std::string_view program, std::string_view help) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view option(argv[1]);
  std::string text;
  if (option == "--help") {
    text = std::string(help);
  } else if (option == "--version") {
    text = std::string(program) + " " + std::string(kSuiteVersion) + "\n";
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushed here, so the text is out before the caller goes on.
  std::fflush(stdout);
  return true;
}

}  // namespace common
