// Readable run-time error lines in place of the terse default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime_exit.h"

namespace common {

std::string RunTimeErrorText(std::uint16_t code);
// A DOS, run-time or message-base error number in words for a sysop
// ("permission denied", "not found", "locked by another program", ...);
// "error N" for a number without words.
std::string FailureReason(std::uint16_t code);
// "<name> (<host path>): <reason>", the host path only where it differs;
// a name on a drive TALLIMO_DRIVES does not map says that instead.
std::string FileFailureText(std::string_view name, std::uint16_t code);
std::string FileFailureText(std::string_view name, std::string_view reason);
// ">>> " + text + " at address " + ssss + ":" + oooo + "!"
std::string RunTimeErrorLine(std::uint16_t code, platform::ErrorAddress address);
// Installs the handler that shows RunTimeErrorLine when the program stops
// with an error address, then passes on to the handler installed before it.
void InstallErrorHandler();

}  // namespace common
