/*
 * Copies the name first because getenv needs a terminated string, which a string_view may lack.
 */
#include "platform/environment_value.h"

#include <cstdlib>

namespace platform {

std::string EnvironmentValue(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace platform
