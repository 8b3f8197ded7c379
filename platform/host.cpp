#include "platform/host.h"

#include <sched.h>

namespace platform {
namespace {

// Linux answers as plain DOS 6.22 without any multitasker.
class PlainDos final : public HostServices {
 public:
  void DosVersion(std::uint8_t& major, std::uint8_t& minor) override {
    major = 6;
    minor = 22;
  }
  // The set-date call with an impossible date fails with AL = FFh; BX is untouched.
  std::uint8_t DesqViewCheck(std::uint16_t&) override { return 0xFF; }
  // Nobody answers the multiplex call: AX comes back as it went in.
  std::uint16_t WindowsIdentify() override { return 0x160A; }
  std::uint8_t ReleaseVmTimeSlice() override { return 0x80; }
  // Giving up the processor is all a pause or idle call can mean here.
  void DesqViewPause() override { ::sched_yield(); }
  void DosIdle() override { ::sched_yield(); }
};

PlainDos realHost;
HostServices* installedHost = nullptr;

}  // namespace

HostServices& Host() { return installedHost != nullptr ? *installedHost : realHost; }

void SetHost(HostServices* services) { installedHost = services; }

}  // namespace platform
