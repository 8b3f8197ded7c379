// Readable run-time error lines in place of the terse default.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime_exit.h"

namespace common {

std::string RunTimeErrorText(std::uint16_t code);
// ">>> " + text + " at address " + ssss + ":" + oooo + "!"
std::string RunTimeErrorLine(std::uint16_t code, platform::ErrorAddress address);
// Installs the handler that shows RunTimeErrorLine when the program stops
// with an error address, then passes on to the handler installed before it.
void InstallErrorHandler();

}  // namespace common
