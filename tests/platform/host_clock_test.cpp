// The host queries answer as plain DOS; the clock and the memory figure are
// those of the host.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "helpers/scripted_host.h"
#include "platform/clock.h"
#include "platform/host.h"

namespace {

TEST(Host, RealAnswersAreThoseOfPlainDos622) {
  platform::HostServices& host = platform::Host();
  std::uint8_t major = 0, minor = 0;
  host.DosVersion(major, minor);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 22);
  std::uint16_t bx = 0x1234;
  EXPECT_EQ(host.DesqViewCheck(bx), 0xFF);
  EXPECT_EQ(bx, 0x1234);
  EXPECT_EQ(host.WindowsIdentify(), 0x160A);  // nobody answered: not MS Windows
  EXPECT_EQ(host.ReleaseVmTimeSlice(), 0x80);
  host.DesqViewPause();
  host.DosIdle();
}

TEST(Host, TestsInstallOtherAnswersAndRestoreTheRealOnes) {
  test_helpers::ScriptedHost fake;
  fake.major = 20;
  platform::SetHost(&fake);
  std::uint8_t major = 0, minor = 0;
  platform::Host().DosVersion(major, minor);
  EXPECT_EQ(major, 20);
  EXPECT_EQ(&platform::Host(), &fake);
  platform::SetHost(nullptr);
  platform::Host().DosVersion(major, minor);
  EXPECT_EQ(major, 6);
}

TEST(Clock, NowIsTheLocalTime) {
  // The same clock as Now(): time() reads a coarser one that may still show
  // the second before.
  auto seconds = [] {
    timespec at{};
    clock_gettime(CLOCK_REALTIME, &at);
    return at.tv_sec;
  };
  std::time_t before = seconds();
  platform::LocalDateTime now = platform::Now();
  std::time_t after = seconds();
  std::tm local{};
  localtime_r(&before, &local);
  if (before == after) {
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
    EXPECT_EQ(now.dayOfWeek, local.tm_wday);
  }
  EXPECT_LT(now.hundredths, 100);
}

TEST(Clock, SleepWaitsAtLeastAsLongAsAsked) {
  auto start = std::chrono::steady_clock::now();
  platform::SleepMilliseconds(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Clock, MemoryAvailableIsAPositiveByteCount) {
  std::int64_t bytes = platform::MemoryAvailable();
  EXPECT_GT(bytes, 1024 * 1024);
  EXPECT_EQ(bytes % 1024, 0);  // MemAvailable is given in kB
}

}  // namespace
