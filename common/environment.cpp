#include "common/environment.h"

#include <cstdio>

#include "platform/host.h"
#include "platform/terminal/console.h"

namespace common {

EnvironmentFlags Environment;

namespace {

constexpr std::uint8_t kDesqViewAbsent = 0xFF;
constexpr std::uint8_t kNoVmHost = 0x80;
constexpr std::uint16_t kOs2Warp3 = 542;  // DOS 20.30

// low byte / 100 + high byte, right-aligned in 4 with two decimals.
std::string VersionText(std::uint16_t version) {
  double number = (version & 0xFF) / 100.0 + (version >> 8);
  char text[32];
  std::snprintf(text, sizeof text, "%4.2f", number);
  return text;
}

std::string Os2Line() {
  std::uint16_t version = GetOs2Version();
  // Without this case 542 would print as 2.30, from high byte 2 and low byte 30.
  std::string line = version == kOs2Warp3 ? "OS/2 Warp v. 3.00" : "OS/2 " + VersionText(version);
  if (Environment.vdmPresent) line += ", Virtual DOS Machine";
  if (Environment.desqViewPresent) line += ", DesqView Emulation";
  return line + " detected.";
}

}  // namespace

void DetectHostKind() {
  platform::HostServices& host = platform::Host();
  Environment.hostKind = 0;
  std::uint8_t major = 0, minor = 0;
  host.DosVersion(major, minor);
  // Tested first: the early return keeps a DesqView answer from replacing kind 1.
  if (major >= 20) {
    Environment.hostKind = 1;
    return;
  }
  std::uint16_t bx = 0;
  if (host.DesqViewCheck(bx) != kDesqViewAbsent) {
    Environment.hostKind = 3;
    return;
  }
  if (host.WindowsIdentify() == 0) Environment.hostKind = 2;
}

std::uint16_t GetOs2Version() {
  std::uint8_t major = 0, minor = 0;
  platform::Host().DosVersion(major, minor);
  // DOS 20.11 gives 2 * 256 + 11 = 523, shown as 2.11. A major below 10 leaves the high byte 0,
  // hence the test against 256 in InitEnvironment.
  return static_cast<std::uint16_t>((major / 10) * 256 + minor);
}

std::uint16_t GetDesqViewVersion() {
  std::uint16_t bx = 0;
  if (platform::Host().DesqViewCheck(bx) == kDesqViewAbsent) return 0;
  // The flag is only ever set here, so clearing it is left to the reset in InitEnvironment.
  Environment.desqViewPresent = true;
  return bx;
}

void InitEnvironment() {
  Environment = EnvironmentFlags{};
  DetectHostKind();
  // Called for the flag it sets; the version is not kept, and EnvironmentLine asks for it again.
  GetDesqViewVersion();
  // The probe is the release call itself; bit 7 in its answer means no such host.
  Environment.vdmPresent = (platform::Host().ReleaseVmTimeSlice() & kNoVmHost) == 0;
  Environment.os2Present = GetOs2Version() >= 256;
}

void ReleaseTimeSlice() {
  platform::HostServices& host = platform::Host();
  if (Environment.vdmPresent) {
    host.ReleaseVmTimeSlice();
  } else if (Environment.desqViewPresent) {
    host.DesqViewPause();
  } else {
    host.DosIdle();
  }
}

std::string EnvironmentLine(std::string_view windowsText, bool& lineEnd) {
  lineEnd = true;
  if (Environment.os2Present) return Os2Line();
  if (Environment.desqViewPresent) return "DesqView " + VersionText(GetDesqViewVersion()) + " detected.";
  lineEnd = false;
  if (Environment.hostKind == 2) return std::string(windowsText);
  return {};
}

void PrintEnvironmentLine(std::string_view windowsText) {
  bool lineEnd = false;
  std::string line = EnvironmentLine(windowsText, lineEnd);
  if (lineEnd) {
    platform::ConsoleWriteLine(line);
  } else if (!line.empty()) {
    platform::ConsoleWrite(line);
  }
}

}  // namespace common
