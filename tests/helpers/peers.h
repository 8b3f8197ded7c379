// The independent peer programs (built on other message-base libraries) that
// tests run beside our own writers. They are test tools found outside the
// tree: $TALLIMO_PEERS (a folder holding mbpeer and hpeer), else the nearest
// shared/peers/bin above the source tree. Absent on a user's machine, so a
// test that needs one skips, saying which.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "helpers/test_board.h"

namespace test_helpers {

// Full path of peer `name` ("mbpeer", "hpeer"), or empty when it is not there.
inline std::string PeerProgram(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (const char* dir = std::getenv("TALLIMO_PEERS"); dir != nullptr && *dir != '\0') {
    fs::path candidate = fs::path(dir) / name;
    return access(candidate.c_str(), X_OK) == 0 ? candidate.string() : std::string();
  }
  for (fs::path at = fs::absolute(SourceDir(), error); !at.empty(); at = at.parent_path()) {
    fs::path candidate = at / "shared" / "peers" / "bin" / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (at == at.root_path()) break;
  }
  return {};
}

// The peers read dates as UTC; every run gets TZ=UTC on top of `extraEnv`.
inline ProcessResult RunPeer(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                             std::map<std::string, std::string> extraEnv = {}, int timeoutSeconds = 120) {
  extraEnv["TZ"] = "UTC";
  return RunProcess(program, args, cwd, extraEnv, timeoutSeconds);
}

}  // namespace test_helpers

// Declares `var` as the peer's path, or skips the test when it is absent.
#define TALLIMO_REQUIRE_PEER(var, name)                                                \
  const std::string var = ::test_helpers::PeerProgram(name);                           \
  if (var.empty()) {                                                                   \
    GTEST_SKIP() << "peer program " << (name)                                          \
                 << " not found (set TALLIMO_PEERS or put shared/peers/bin above the " \
                    "source tree)";                                                    \
  }
