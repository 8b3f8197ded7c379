// A folder of tens of thousands of messages: opening reads it once, and
// counting and moving over it never touch the disk.
#include <gtest/gtest.h>

#include <chrono>

#include "fido_test_base.h"
#include "platform/dos_file.h"

namespace {

using namespace fidotest;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

#if defined(__SANITIZE_ADDRESS__)
// Instrumented code runs slower, and the time limit at the end is the same for both sizes.
constexpr std::int32_t kMessages = 8000;
#else
constexpr std::int32_t kMessages = 60000;
#endif

TEST(FidoBigFolder, TensOfThousandsOfMessagesOpenCountAndWalkQuickly) {
  TempDir dir;
  for (std::int32_t n = 1; n <= kMessages; ++n) {
    WriteBytes(dir / (std::to_string(n) + ".MSG"), MessageFile({.subject = "S" + std::to_string(n), .body = "x\r"}));
  }
  // The clock starts after the files are written, so the limit covers the open, the walks, the
  // sampled reads and the save.
  const auto start = std::chrono::steady_clock::now();
  auto base = OpenFido(dir.path());
  EXPECT_EQ(base->GetHighestNumber(), kMessages);
  EXPECT_EQ(base->CountActive(), kMessages);

  // This also sets the operation count to zero, so the check below sees the two walks and not the
  // open.
  platform::ClearFaults();
  std::int32_t walked = 0;
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) ++walked;
  for (base->GoToNumber(kMessages); base->OnMessage(); base->GoPrevious()) ++walked;
  EXPECT_EQ(walked, 2 * kMessages);
  EXPECT_EQ(platform::FileOperationCount(), 0u) << "the table answers";

  // Steps of 997 read 61 headers spread over the 60000 messages.
  for (std::int32_t n = 1; n <= kMessages; n += 997) {
    base->GoToNumber(n);
    base->ReadHeader();
    EXPECT_EQ(base->GetSubject(), "S" + std::to_string(n));
  }
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one more", "y\r"), 0);
  EXPECT_EQ(base->GetNumber(), kMessages + 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
