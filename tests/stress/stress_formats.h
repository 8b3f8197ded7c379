// The formats the stress runs cover: one row each, with the checker that
// reads its files and the area line that points ptrreset at it.
#pragma once

#include <ostream>
#include <string>

#include "stress/stress_checker.h"

namespace stress {

struct StressFormat {
  const char* name;
  char kind;                                          // the kind letter of NewMessageBase
  std::string (*basePathIn)(const std::string& folder);  // where the base lives in a fresh folder
  std::string (*areaLine)(const std::string& basePath);  // its line in AREAS.TLM
  BaseContents (*check)(const std::string& basePath);
  const char* pointerFile = "stress.num";                // what ptrreset writes in the data folder
};

inline void PrintTo(const StressFormat& format, std::ostream* out) { *out << format.name; }

inline const StressFormat kStressFormats[] = {
    {"Jam", 'J', [](const std::string& folder) { return folder + "/stress"; },
     [](const std::string& base) { return "!" + base + " STRESS"; }, CheckJamFiles},
    {"Squish", 'S', [](const std::string& folder) { return folder + "/stress"; },
     [](const std::string& base) { return "$" + base + " STRESS"; }, CheckSquishFiles},
    // A Hudson path is the board's three characters and the base's folder.
    {"Hudson", 'H', [](const std::string& folder) { return "001" + folder + "/"; },
     [](const std::string&) { return std::string("001 STRESS"); }, CheckHudsonFiles, "HUDSON.NUM"},
};

}  // namespace stress
