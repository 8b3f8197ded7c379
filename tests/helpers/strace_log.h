// strace, for the tests that count the system calls a program makes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "helpers/test_board.h"

namespace test_helpers {

// strace where it is installed; empty where not.
inline std::string Strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// The lines of an strace log, as written with -o.
inline std::vector<std::string> TraceLines(const std::string& log) {
  std::vector<std::string> lines;
  std::string line;
  for (std::uint8_t ch : ReadBytes(log)) {
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

}  // namespace test_helpers
