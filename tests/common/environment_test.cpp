/*
 * Checks how the program recognises the system it runs under: plain DOS, Windows, OS/2 or
 * DesqView. A scripted host supplies the answers to the detection calls, InitEnvironment turns
 * them into the global Environment flags, and each row of one table says which flags, text line
 * and time-slice call must follow. The flags and the installed host are global, so every test that
 * changes them puts them back before it ends.
 */
#include "common/environment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "helpers/scripted_host.h"
#include "platform/host.h"
#include "platform/terminal/console.h"

namespace common {
namespace {

using FakeHost = test_helpers::ScriptedHost;

struct HostCase {
  const char* name;
  std::uint8_t major, minor;
  std::uint8_t desqViewAl;
  std::uint16_t desqViewBx;
  std::uint16_t windowsAx;
  std::uint8_t timeSliceAl;
  // expected
  bool desqView, vdm, os2;
  std::uint8_t hostKind;
  const char* line;
  bool lineEnd;
  const char* releaseCall;
};

// Several rows exist for precedence. With both a VDM and DesqView, the host kind is DesqView's 3
// but the time slice goes through 2F/1680; under OS/2 2.x the kind is 1 whatever else answers; and
// OS/2 1.3 sets its flag yet keeps kind 0. The version words hold major and minor as bytes, so
// 0x022A reads 2.42 and 0x0105 reads 1.05, with the minor padded to two digits.
const HostCase kHosts[] = {
    {"plain DOS 6.22", 6, 22, 0xFF, 0, 0x160A, 0x80, false, false, false, 0, "", false, "28"},
    {"Windows 3.1 enhanced", 6, 22, 0xFF, 0, 0, 0x00, false, true, false, 2, "Running under MS Windows", false,
     "2F/1680"},
    {"OS/2 Warp 3 with VDM", 20, 30, 0xFF, 0, 0x160A, 0x00, false, true, true, 1,
     "OS/2 Warp v. 3.00, Virtual DOS Machine detected.", true, "2F/1680"},
    {"OS/2 2.11 with DesqView emulation", 20, 11, 0x02, 0x020B, 0x160A, 0x80, true, false, true, 1,
     "OS/2 2.11, DesqView Emulation detected.", true, "15/1000"},
    {"DesqView 2.42 under DOS 5", 5, 0, 0x02, 0x022A, 0x160A, 0x80, true, false, false, 3, "DesqView 2.42 detected.",
     true, "15/1000"},
    {"OS/2 1.3", 10, 30, 0xFF, 0, 0x160A, 0x80, false, false, true, 0, "OS/2 1.30 detected.", true, "28"},
    {"VDM and DesqView both", 7, 10, 0x01, 0x0105, 0x160A, 0x00, true, true, false, 3, "DesqView 1.05 detected.", true,
     "2F/1680"},
    {"OS/2 2.10 with both", 20, 10, 0x01, 0x0200, 0, 0x00, true, true, true, 1,
     "OS/2 2.10, Virtual DOS Machine, DesqView Emulation detected.", true, "2F/1680"},
    {"DesqView 10.05 takes more room", 5, 0, 0x00, 0x0A05, 0x160A, 0x80, true, false, false, 3,
     "DesqView 10.05 detected.", true, "15/1000"},
};

// GoogleTest finds this by argument-dependent lookup and shows the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class EnvironmentTest : public ::testing::TestWithParam<HostCase> {
 protected:
  void SetUp() override {
    const HostCase& c = GetParam();
    host_.major = c.major, host_.minor = c.minor;
    host_.desqViewAl = c.desqViewAl, host_.desqViewBx = c.desqViewBx;
    host_.windowsAx = c.windowsAx, host_.timeSliceAl = c.timeSliceAl;
    platform::SetHost(&host_);
    // Detection has to run after the host is installed, as it reads the answers set above.
    InitEnvironment();
  }
  void TearDown() override {
    // The global host pointer must be dropped before host_ is destroyed with the fixture.
    platform::SetHost(nullptr);
    Environment = EnvironmentFlags{};
  }
  FakeHost host_;
};

TEST_P(EnvironmentTest, FlagsAndHostKind) {
  const HostCase& c = GetParam();
  EXPECT_EQ(Environment.desqViewPresent, c.desqView);
  EXPECT_EQ(Environment.vdmPresent, c.vdm);
  EXPECT_EQ(Environment.os2Present, c.os2);
  EXPECT_EQ(Environment.hostKind, c.hostKind);
}

TEST_P(EnvironmentTest, LineAsTheEditorShowsIt) {
  const HostCase& c = GetParam();
  // Starts as the opposite of the expected value, so a call that does not write the flag is
  // caught.
  bool lineEnd = !c.lineEnd;
  EXPECT_EQ(EnvironmentLine("Running under MS Windows", lineEnd), c.line);
  // For an empty line the flag is left open, since there is nothing to end.
  if (*c.line) {
    EXPECT_EQ(lineEnd, c.lineEnd);
  }
}

TEST_P(EnvironmentTest, PrintedLineOfTheBatchProgram) {
  const HostCase& c = GetParam();
  std::string expected = c.line;
  if (c.hostKind == 2 && !c.os2 && !c.desqView) expected += ".";  // the batch program's own Windows text
  platform::ConsoleCaptureBegin();
  PrintEnvironmentLine("Running under MS Windows.");
  std::string shown = platform::ConsoleCaptureEnd();
  if (expected.empty()) {
    EXPECT_EQ(shown, "");
  } else if (c.lineEnd) {
    // Only the text, some further output and a final '\n' are required, so the exact form of the
    // line end stays open.
    EXPECT_EQ(shown.substr(0, expected.size()), expected);
    EXPECT_GT(shown.size(), expected.size()) << "a line end follows";
    EXPECT_EQ(shown.back(), '\n');
  } else {
    EXPECT_EQ(shown, expected);
  }
}

TEST_P(EnvironmentTest, ReleaseTimeSliceUsesTheHostsCall) {
  // Drops whatever SetUp's detection recorded, so the comparison covers the release call alone.
  host_.calls.clear();
  ReleaseTimeSlice();
  EXPECT_EQ(host_.calls, std::vector<std::string>{GetParam().releaseCall});
}

INSTANTIATE_TEST_SUITE_P(Hosts, EnvironmentTest, ::testing::ValuesIn(kHosts),
                         [](const ::testing::TestParamInfo<HostCase>& info) {
                           std::string name;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "plain DOS 6.22" becomes "plainDOS622". Two cases must not
                           // shrink to the same name.
                           for (const char* p = info.param.name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST(EnvironmentVersions, WordsFromTheHostsAnswers) {
  FakeHost host;
  platform::SetHost(&host);
  const struct {
    std::uint8_t major, minor;
    std::uint16_t word;
  } versions[] = {{20, 30, 542}, {20, 11, 0x020B}, {10, 30, 0x011E}, {6, 22, 22}, {30, 0, 0x0300}};
  // The high byte is the DOS major version divided by ten, the low byte the minor: 20.30 gives 2
  // and 30, or 0x021E = 542. Plain DOS 6.22 gives a high byte of 0, hence 22.
  for (const auto& v : versions) {
    host.major = v.major, host.minor = v.minor;
    EXPECT_EQ(GetOs2Version(), v.word) << int(v.major) << "." << int(v.minor);
  }
  Environment = EnvironmentFlags{};
  EXPECT_EQ(GetDesqViewVersion(), 0);
  EXPECT_FALSE(Environment.desqViewPresent);
  // Asking for the version also sets the presence flag, which is why the flag is checked on both
  // sides of this change.
  host.desqViewAl = 0x02, host.desqViewBx = 0x022A;
  EXPECT_EQ(GetDesqViewVersion(), 0x022A);
  EXPECT_TRUE(Environment.desqViewPresent);
  platform::SetHost(nullptr);
  Environment = EnvironmentFlags{};
}

TEST(EnvironmentOnLinux, TheRealHostIsPlainDos) {
  platform::SetHost(nullptr);
  InitEnvironment();
  EXPECT_FALSE(Environment.desqViewPresent);
  EXPECT_FALSE(Environment.vdmPresent);
  EXPECT_FALSE(Environment.os2Present);
  EXPECT_EQ(Environment.hostKind, 0);
  platform::ConsoleCaptureBegin();
  PrintEnvironmentLine("Running under MS Windows.");
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "");
  Environment = EnvironmentFlags{};
}

}  // namespace
}  // namespace common
