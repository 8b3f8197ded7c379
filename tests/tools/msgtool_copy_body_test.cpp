// A copy moves a body in runs of text and its control lines where they
// stood: checked on the bytes of the *.MSG file the copy wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"

namespace {

using test_helpers::Msgtool;
using test_helpers::TempDir;

constexpr std::size_t kFidoHeaderSize = 190;

TEST(MsgtoolCopyBody, ControlLinesAmongTheTextAndAnOpenLastLineKeepTheirPlaceAndBytes) {
  if (!test_helpers::BackEndBuilt('F')) GTEST_SKIP() << "fido back-end not built";
  TempDir dir;
  std::filesystem::create_directories(dir / "source");
  std::filesystem::create_directories(dir / "target");
  // Control lines first, between text runs and after the last run; an
  // empty line; a last line without its CR.
  const std::string body = "\x01MSGID: 1:2/3 00000001\r\x01PID: test\rfirst line\r\rsecond line\r\x01"
                           "FLAGS DIR\rthird line\r"
                           "SEEN-BY: 1/2\r\x01"
                           "CHRS: CP437 2\rlast line, open";
  {
    auto base = msgbase::NewMessageBase('F');
    base->SetBasePath(dir / "source/");
    ASSERT_EQ(base->CreateBase(0, 0), 0);
    ASSERT_EQ(base->OpenBase(), 0);
    base->NewMessage();
    base->SetMailKind(0);
    base->SetFromName("Sysop");
    base->SetToName("All");
    base->SetSubject("Runs");
    base->PutString(body);
    ASSERT_EQ(base->SaveMessage(), 0);
    ASSERT_EQ(base->CloseBase(), 0);
  }
  const test_helpers::ProcessResult copy = Msgtool({"copy", "fido:" + (dir / "source/"), "fido:" + (dir / "target/")});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied 1 messages\n");
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "target")) {
    if (entry.path().extension() == ".msg" || entry.path().extension() == ".MSG") written = entry.path();
  }
  ASSERT_FALSE(written.empty());
  const test_helpers::Bytes bytes = test_helpers::ReadBytes(written);
  ASSERT_GT(bytes.size(), kFidoHeaderSize);
  EXPECT_EQ(std::string(bytes.begin() + kFidoHeaderSize, bytes.end()), body + std::string(1, '\0'));
}

}  // namespace
