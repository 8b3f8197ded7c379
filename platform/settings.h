// Settings the process is given through its environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of environment variable `name`; nothing when it is not set.
std::optional<std::string> EnvironmentSetting(const char* name);

}  // namespace platform
