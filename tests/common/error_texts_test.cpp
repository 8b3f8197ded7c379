#include "common/error_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace common {
namespace {

TEST(RunTimeErrorText, TableAndUnknownCodes) {
  struct Case {
    std::uint16_t code;
    const char* text;
  } cases[] = {
      {2, "File not found"},          {3, "Path not found"},       {5, "File access denied"},
      {12, "Invalid file access code"}, {17, "Cannot rename across drives"}, {100, "Disk read error"},
      {106, "Invalid numeric format"}, {150, "Disk is write protected"}, {162, "Hardware failure"},
      {200, "Division by zero"},       {201, "Range check error"},  {203, "Heap overflow error"},
      {209, "Overlay file read error"}, {99, "UNKNOWN error (code 99)"}, {0, "UNKNOWN error (code 0)"},
      {1, "UNKNOWN error (code 1)"},   {210, "UNKNOWN error (code 210)"},
      {65535, "UNKNOWN error (code 65535)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunTimeErrorText(c.code), c.text) << c.code;
}

TEST(RunTimeErrorLine, FourLowerCaseHexDigitsEach) {
  EXPECT_EQ(RunTimeErrorLine(2, {0x0001, 0x00af}), ">>> File not found at address 0001:00af!");
  EXPECT_EQ(RunTimeErrorLine(201, {0xBEEF, 0x0000}), ">>> Range check error at address beef:0000!");
  EXPECT_EQ(RunTimeErrorLine(99, {0xffff, 0x1234}), ">>> UNKNOWN error (code 99) at address ffff:1234!");
}

// Restores the exit handler that was current before the test.
class ErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::CurrentExitHandler(); }
  void TearDown() override { platform::SetExitHandler(saved_); }
  platform::ExitHandler saved_;
};

TEST_F(ErrorHandlerTest, ErrorStopShowsTheLineClearsTheAddressKeepsTheCodeAndChains) {
  std::vector<platform::ExitState> seenByPrevious;
  platform::SetExitHandler([&](platform::ExitState& s) { seenByPrevious.push_back(s); });
  InstallErrorHandler();

  platform::ExitState state{3, {0x1a2b, 0x3c4d}, {}};
  platform::ConsoleCaptureBegin();
  platform::CurrentExitHandler()(state);
  std::string shown = platform::ConsoleCaptureEnd();

  EXPECT_NE(shown.find(">>> Path not found at address 1a2b:3c4d!"), std::string::npos) << shown;
  EXPECT_EQ(state.code, 3);
  EXPECT_TRUE(state.address.IsZero());
  ASSERT_EQ(seenByPrevious.size(), 1u);
  EXPECT_EQ(seenByPrevious[0].code, 3);
  EXPECT_TRUE(seenByPrevious[0].address.IsZero()) << "the previous handler sees the cleared address";
}

TEST_F(ErrorHandlerTest, NormalEndShowsNothingAndKeepsTheCode) {
  int previousCalls = 0;
  platform::SetExitHandler([&](platform::ExitState&) { ++previousCalls; });
  InstallErrorHandler();

  platform::ExitState state{10, {}, {}};
  platform::ConsoleCaptureBegin();
  platform::CurrentExitHandler()(state);
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "");
  EXPECT_EQ(state.code, 10);
  EXPECT_EQ(previousCalls, 1);
}

TEST_F(ErrorHandlerTest, WorksWithoutAPreviousHandler) {
  platform::SetExitHandler(nullptr);
  InstallErrorHandler();
  platform::ExitState state{201, {0, 1}, {}};
  platform::ConsoleCaptureBegin();
  platform::CurrentExitHandler()(state);
  EXPECT_NE(platform::ConsoleCaptureEnd().find("Range check error at address 0000:0001!"), std::string::npos);
  EXPECT_EQ(state.code, 201);
}

TEST_F(ErrorHandlerTest, RunErrorThroughRunProgramEndsWithTheErrorNumber) {
  InstallErrorHandler();
  platform::ConsoleCaptureBegin();
  int code = platform::RunProgram([]() -> int { platform::RunError(2); });
  std::string shown = platform::ConsoleCaptureEnd();
  EXPECT_EQ(code, 2);
  EXPECT_NE(shown.find(">>> File not found at address "), std::string::npos) << shown;

  platform::ConsoleCaptureBegin();
  EXPECT_EQ(platform::RunProgram([] { return 0; }), 0);
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "");
}

}  // namespace
}  // namespace common
