// Detection of the multitasking host, the report line for the first screen,
// and giving the processor back while waiting for a key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

struct EnvironmentFlags {
  bool desqViewPresent = false;
  bool vdmPresent = false;
  bool os2Present = false;
  std::uint8_t hostKind = 0;  // 0 DOS, 1 OS/2, 2 MS Windows, 3 DesqView
};

extern EnvironmentFlags Environment;

void InitEnvironment();
void DetectHostKind();
std::uint16_t GetOs2Version();
std::uint16_t GetDesqViewVersion();
void ReleaseTimeSlice();
// The host line; empty when nothing is to be written. `lineEnd` tells
// whether an end of line follows it (not in the Windows case).
std::string EnvironmentLine(std::string_view windowsText, bool& lineEnd);
// Writes EnvironmentLine to the console of the batch program.
void PrintEnvironmentLine(std::string_view windowsText);

}  // namespace common
