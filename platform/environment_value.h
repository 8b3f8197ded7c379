// Settings a program takes from its environment, such as TALLIMO_AREAS.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The variable's value; empty when it is not set.
std::string EnvironmentValue(std::string_view name);

}  // namespace platform
