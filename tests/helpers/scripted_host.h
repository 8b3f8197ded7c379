// A multitasking host that answers as the test sets it up (plain DOS 6.22
// without any host by default) and records the calls that release time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

namespace test_helpers {

class ScriptedHost : public platform::HostServices {
 public:
  std::uint8_t major = 6, minor = 22;
  std::uint8_t desqViewAl = 0xFF;  // absent
  std::uint16_t desqViewBx = 0;
  std::uint16_t windowsAx = 0x160A;  // no MS Windows
  std::uint8_t timeSliceAl = 0x80;   // no time-slice call
  std::vector<std::string> calls;

  static ScriptedHost Windows() {
    ScriptedHost host;
    host.windowsAx = 0;
    host.timeSliceAl = 0;
    return host;
  }
  static ScriptedHost DesqView(std::uint16_t version) {
    ScriptedHost host;
    host.desqViewAl = 0;
    host.desqViewBx = version;
    return host;
  }

  void DosVersion(std::uint8_t& ma, std::uint8_t& mi) override { ma = major, mi = minor; }
  std::uint8_t DesqViewCheck(std::uint16_t& bx) override {
    if (desqViewAl != 0xFF) bx = desqViewBx;
    return desqViewAl;
  }
  std::uint16_t WindowsIdentify() override { return windowsAx; }
  std::uint8_t ReleaseVmTimeSlice() override {
    calls.push_back("2F/1680");
    return timeSliceAl;
  }
  void DesqViewPause() override { calls.push_back("15/1000"); }
  void DosIdle() override { calls.push_back("28"); }
};

}  // namespace test_helpers
