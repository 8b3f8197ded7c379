/*
 * Checks the words shown for run-time errors and file failures, and the exit handler that prints
 * them. The first tests compare codes with texts, including codes that have none. The file tests
 * work in a temporary folder mapped as drive D:, because the message depends on how a DOS name
 * turns into a host path. The last group calls the handler directly with a prepared exit state,
 * then runs it through RunProgram, capturing the console each time. Environment variable and exit
 * handler are process-wide, so they are restored afterwards.
 */
#include "common/error_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helpers/test_board.h"
#include "platform/dos_file.h"
#include "platform/terminal/console.h"

namespace common {
namespace {

// The unknown codes lie beside and far from the known ones: 99 just below 100, 210 just above 209,
// and 65535 as the largest value the type holds. Each must give the fallback text with its own
// number.
TEST(RunTimeErrorText, TableAndUnknownCodes) {
  struct Case {
    std::uint16_t code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {3, "Path not found"},
      {5, "File access denied"},
      {12, "Invalid file access code"},
      {17, "Cannot rename across drives"},
      {100, "Disk read error"},
      {106, "Invalid numeric format"},
      {150, "Disk is write protected"},
      {162, "Hardware failure"},
      {200, "Division by zero"},
      {201, "Range check error"},
      {203, "Heap overflow error"},
      {209, "Overlay file read error"},
      {99, "UNKNOWN error (code 99)"},
      {0, "UNKNOWN error (code 0)"},
      {1, "UNKNOWN error (code 1)"},
      {210, "UNKNOWN error (code 210)"},
      {65535, "UNKNOWN error (code 65535)"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunTimeErrorText(c.code), c.text) << c.code;
}

// The words a sysop reads after a file name come from the same table as the
// run-time texts; numbers without words still say which they are.
TEST(FailureReason, WordsForTheNumbersAFileOrBaseAnswers) {
  // Code 201 has a run-time text but no reason, so it falls back to "error 201" just as the
  // unlisted 999 does.
  struct Case {
    std::uint16_t code;
    const char* reason;
  } cases[] = {
      {2, "not found"},
      {3, "folder not found"},
      {5, "permission denied"},
      {13, "damaged (its records cannot be right)"},
      {33, "locked by another program"},
      {101, "disk full or write error"},
      {150, "read-only file system"},
      {162, "unexpected system error"},
      {203, "out of memory"},
      {201, "error 201"},
      {999, "error 999"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureReason(c.code), c.reason) << c.code;
  // Numbers with words but no run-time text keep the run-time line as it was.
  EXPECT_EQ(RunTimeErrorText(33), "UNKNOWN error (code 33)");
  // The two functions word the same code differently: 5 is "File access denied" here and
  // "permission denied" as a reason.
  EXPECT_EQ(RunTimeErrorText(5), "File access denied");
}

class FileFailureTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* drives = std::getenv("TALLIMO_DRIVES");
    // "\x01" marks a variable that was not set at all. An empty string could not serve, as a
    // variable may be set to an empty value, and TearDown must tell the two apart.
    saved_ = drives == nullptr ? std::string("\x01") : drives;
    ::setenv("TALLIMO_DRIVES", ("D=" + dir_.path()).c_str(), 1);
  }
  void TearDown() override {
    if (saved_ == "\x01") {
      ::unsetenv("TALLIMO_DRIVES");
    } else {
      ::setenv("TALLIMO_DRIVES", saved_.c_str(), 1);
    }
  }
  // Created before SetUp runs, which needs its path for the drive mapping.
  test_helpers::TempDir dir_;
  std::string saved_;
};

// The name as written, the host path where it differs (a relative name is
// taken from the working folder), the reason; a drive TALLIMO_DRIVES does
// not map says how to map it, and access denied to a pipe says what it is.
TEST_F(FileFailureTextTest, NamesTheFileItsHostPathAndTheReason) {
  test_helpers::MakeDirs(dir_ / "DATA");
  ASSERT_EQ(::mkfifo((dir_ / "DATA/PIPE.NUM").c_str(), 0666), 0);
  const std::string host = dir_ / "DATA/AREA.NUM";
  // The pipe appears twice on purpose: only code 5 is replaced by the words about its kind, while
  // code 2 stays "not found". For "e:NAME" the name is repeated as written but the drive letter in
  // the advice is upper case. An absolute host name gets no path in brackets, as it would only
  // repeat itself.
  struct Case {
    std::string name;
    std::uint16_t code;
    std::string text;
  } cases[] = {
      {host, 5, host + ": permission denied"},
      {"D:\\DATA\\AREA.NUM", 2, "D:\\DATA\\AREA.NUM (" + host + "): not found"},
      {"C:\\FD\\AREAS.TLM", 3, "C:\\FD\\AREAS.TLM: drive C: is not mapped; set TALLIMO_DRIVES=C=/folder"},
      {"e:NAME", 3, "e:NAME: drive E: is not mapped; set TALLIMO_DRIVES=E=/folder"},
      {dir_ / "DATA/PIPE.NUM", 5, dir_ / "DATA/PIPE.NUM" + ": not a regular file (a pipe, device or socket)"},
      {dir_ / "DATA/PIPE.NUM", 2, dir_ / "DATA/PIPE.NUM" + ": not found"},
      {"TALLIMO.CFG", 2, "TALLIMO.CFG (" + platform::CurrentDirectory() + "/TALLIMO.CFG): not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileFailureText(c.name, c.code), c.text) << c.name;
  // The overload that takes words instead of a code puts them after the name unchanged.
  EXPECT_EQ(FileFailureText(host, std::string_view("its own words")), host + ": its own words");
}

// A run-time error on a named file shows that file and the reason on the
// line after the error line.
TEST_F(FileFailureTextTest, RunTimeErrorOnAFileNamesItOnTheNextLine) {
  // This fixture restores only the drive mapping, so the exit handler is saved and put back by
  // hand.
  const platform::ExitHandler saved = platform::CurrentExitHandler();
  InstallErrorHandler();
  platform::ConsoleCaptureBegin();
  // RunError does not return, so the lambda needs no return statement although it is declared to
  // give an int.
  const int code = platform::RunProgram([]() -> int { platform::RunError(101, "D:\\FULL.NUM"); });
  const std::string shown = platform::ConsoleCaptureEnd();
  platform::SetExitHandler(saved);
  EXPECT_EQ(code, 101);
  // Comparison begins at the '!' because the address before it depends on where the error was
  // raised. Without a '!' substr would throw and the test would fail.
  EXPECT_EQ(shown.substr(shown.find('!')), "!\nD:\\FULL.NUM (" + (dir_ / "FULL.NUM") + "): disk full or write error\n");
}

// Segment and offset are padded to four digits each, so 0x0001 shows as 0001, and letters come out
// in lower case.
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
  // Must be set before InstallErrorHandler, which chains to the handler current at that moment.
  // The states are stored as copies, so they show what the previous handler saw at the time of its
  // call.
  platform::SetExitHandler([&](platform::ExitState& s) { seenByPrevious.push_back(s); });
  InstallErrorHandler();

  platform::ExitState state{3, {0x1a2b, 0x3c4d}, {}};
  platform::ConsoleCaptureBegin();
  platform::CurrentExitHandler()(state);
  std::string shown = platform::ConsoleCaptureEnd();

  EXPECT_NE(shown.find(">>> Path not found at address 1a2b:3c4d!"), std::string::npos) << shown;
  EXPECT_EQ(state.code, 3);
  EXPECT_TRUE(state.address.IsZero());
  // A fatal check, since the lines below index the first element.
  ASSERT_EQ(seenByPrevious.size(), 1u);
  EXPECT_EQ(seenByPrevious[0].code, 3);
  EXPECT_TRUE(seenByPrevious[0].address.IsZero()) << "the previous handler sees the cleared address";
}

TEST_F(ErrorHandlerTest, NormalEndShowsNothingAndKeepsTheCode) {
  int previousCalls = 0;
  platform::SetExitHandler([&](platform::ExitState&) { ++previousCalls; });
  InstallErrorHandler();

  // A non-zero code without an address is an ordinary end: 10 is an exit code here, and it is the
  // address that makes the handler print an error line.
  platform::ExitState state{10, {}, {}};
  platform::ConsoleCaptureBegin();
  platform::CurrentExitHandler()(state);
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "");
  EXPECT_EQ(state.code, 10);
  EXPECT_EQ(previousCalls, 1);
}

TEST_F(ErrorHandlerTest, WorksWithoutAPreviousHandler) {
  // With no handler to chain to, the installed one must still print its line and return without
  // calling an empty function.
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

  // The handler is still installed here, so this also shows that a program ending with 0 prints
  // nothing.
  platform::ConsoleCaptureBegin();
  EXPECT_EQ(platform::RunProgram([] { return 0; }), 0);
  EXPECT_EQ(platform::ConsoleCaptureEnd(), "");
}

}  // namespace
}  // namespace common
