// What the peers read of a base: their dumps' message objects, each
// peer's own reading of the fields (reply links among them).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/peers.h"

namespace peer_dump {

// mbpeer for JAM, Squish and Fido (`base` without extension, or the
// folder), hpeer for Hudson (the folder, every board). Empty with a failed
// expectation when the peer refuses the base.
inline std::vector<nlohmann::json> Messages(const std::string& program, char kind, const std::string& base) {
  const char* type = kind == 'J' ? "jam" : kind == 'S' ? "squish" : "sdm";
  const test_helpers::ProcessResult r = kind == 'H' ? test_helpers::RunPeer(program, {"dump", base}, "/")
                                                    : test_helpers::RunPeer(program, {"dump", type, base}, "/");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<nlohmann::json> messages;
  for (const nlohmann::json& object : test_helpers::JsonLines(r.out)) {
    if (object.contains("msgn") || object.contains("msgnum")) messages.push_back(object);
  }
  return messages;
}

inline const char* PeerOf(char kind) { return kind == 'H' ? "hpeer" : "mbpeer"; }

}  // namespace peer_dump
