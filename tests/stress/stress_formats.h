// The formats the stress runs cover: one row each, with the checker that
// reads its files and the area line that points ptrreset at it.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "stress/stress_checker.h"

namespace stress {

struct StressFormat {
  const char* name;
  char kind;                                             // the kind letter of NewMessageBase
  std::string (*basePathIn)(const std::string& folder);  // where the base lives in a fresh folder
  std::string (*areaLine)(const std::string& basePath);  // its line in AREAS.TLM
  BaseContents (*check)(const std::string& basePath);
  // The highest number is that of the highest message there (a folder of
  // message files): it falls when that message is removed, the next save
  // takes its number again, and a folder without messages is no area yet.
  bool highestIsLastMessage = false;
  const char* pointerFile = "stress.num";  // what ptrreset writes in the data folder
};

// The reader process's word for the format's highest-number rule.
inline const char* HighestRule(const StressFormat& format) { return format.highestIsLastMessage ? "falls" : "rises"; }

inline void PrintTo(const StressFormat& format, std::ostream* out) { *out << format.name; }

inline const StressFormat kStressFormats[] = {
    {"Jam", 'J', [](const std::string& folder) { return folder + "/stress"; },
     [](const std::string& base) { return "!" + base + " STRESS"; }, CheckJamFiles},
    {"Fido", 'F', [](const std::string& folder) { return folder + "/stress/"; },
     [](const std::string& base) { return base + " STRESS"; }, CheckFidoFiles, true},
    {"Squish", 'S', [](const std::string& folder) { return folder + "/stress"; },
     [](const std::string& base) { return "$" + base + " STRESS"; }, CheckSquishFiles},
    // A Hudson path is the board's three characters and the base's folder.
    {"Hudson", 'H', [](const std::string& folder) { return "001" + folder + "/"; },
     [](const std::string&) { return std::string("001 STRESS"); }, CheckHudsonFiles, false, "HUDSON.NUM"},
};

// Every format with every change (or operation) whose letters `kinds`
// name it: the cases of a sweep, as {format, change} with `more` after.
template <typename Case, typename Change, std::size_t N>
std::vector<Case> CasesOfEachKind(const Change (&changes)[N]) {
  std::vector<Case> cases;
  for (const StressFormat& f : kStressFormats) {
    for (const Change& c : changes) {
      if (std::string_view(c.kinds).find(f.kind) != std::string_view::npos) cases.push_back({f, c});
    }
  }
  return cases;
}

}  // namespace stress
