#include "platform/clock.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

// The local time of the last second asked: a run of saves asks for it
// several times a second. localtime_r reads the zone only once a process
// anyway, so a second's answer stays the same.
LocalDateTime Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  thread_local std::tm local{};
  thread_local time_t localSecond = 0;
  thread_local bool localKnown = false;
  if (!localKnown || localSecond != now.tv_sec) {
    ::localtime_r(&now.tv_sec, &local);
    localSecond = now.tv_sec;
    localKnown = true;
  }
  LocalDateTime result;
  result.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  result.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  result.day = static_cast<std::uint16_t>(local.tm_mday);
  result.hour = static_cast<std::uint16_t>(local.tm_hour);
  result.minute = static_cast<std::uint16_t>(local.tm_min);
  // A leap second shows as second 59, as DOS never counts 60.
  result.second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  result.hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10000000);
  result.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  return result;
}

void SleepMilliseconds(unsigned ms) {
  timespec wanted{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  timespec left{};
  while (::nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
}

namespace {

// MemAvailable of /proc/meminfo in bytes, or -1 when the host does not say.
std::int64_t MemAvailableFromProc() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    std::int64_t kilobytes = -1;
    if (fields >> kilobytes && kilobytes >= 0) return kilobytes * 1024;
    return -1;
  }
  return -1;
}

}  // namespace

std::int64_t MemoryAvailable() {
  std::int64_t bytes = MemAvailableFromProc();
  if (bytes >= 0) return bytes;
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages < 0 || pageSize < 0) return 0;
  return static_cast<std::int64_t>(pages) * pageSize;
}

}  // namespace platform
