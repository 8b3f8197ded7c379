// The multitasking-host queries of a DOS program. On Linux the real answers
// are those of plain DOS; tests install other answers.
#pragma once

#include <cstdint>

namespace platform {

class HostServices {
 public:
  virtual ~HostServices() = default;
  // DOS get-version: AL major, AH minor.
  virtual void DosVersion(std::uint8_t& major, std::uint8_t& minor) = 0;
  // DesqView installation check (int 21h AX=2B01h): returns AL; BX out.
  virtual std::uint8_t DesqViewCheck(std::uint16_t& bx) = 0;
  // int 2Fh AX=160Ah: returns AX (0 when MS Windows answers).
  virtual std::uint16_t WindowsIdentify() = 0;
  // int 2Fh AX=1680h: returns AL (0 when supported, 80h without a host).
  virtual std::uint8_t ReleaseVmTimeSlice() = 0;
  // int 15h AX=1000h.
  virtual void DesqViewPause() = 0;
  // int 28h.
  virtual void DosIdle() = 0;
};

// The services in use; the real ones unless a test installed others.
HostServices& Host();
// Installs services (nullptr restores the real ones). Not owned.
void SetHost(HostServices* services);

}  // namespace platform
