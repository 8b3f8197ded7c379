// The TALLIMO.CFG of a test board: the defaults, with the data, area-list and
// (when given) Hudson folders as host paths.
#pragma once

#include <string>

#include "config/config_record.h"
#include "helpers/test_board.h"

namespace test_helpers {

inline Bytes ResetConfigBytes(const std::string& dataPath, const std::string& areasPath,
                              const std::string& hudsonPath = {}) {
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kDataPath, 79, dataPath);
  record.SetText(config::cfg::kAreasPath, 79, areasPath);
  if (!hudsonPath.empty()) record.SetText(config::cfg::kHudsonPath, 79, hudsonPath);
  return Bytes(record.bytes.begin(), record.bytes.end());
}

}  // namespace test_helpers
