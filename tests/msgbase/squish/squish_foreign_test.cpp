// A Squish base written by another message-base library reads as that
// library reads it, and takes our messages after its own.
#include <gtest/gtest.h>

#include "helpers/foreign_fixtures.h"
#include "squish_test_base.h"

namespace {

using namespace squishtest;
using msgbase::NodeAddress;
using test_helpers::FixturesDir;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// Works on a copy in the temporary directory, because one of the tests saves into the base and the
// fixture must stay as its writer left it. The result is the stem without an extension, to which
// the callers add ".sqd" or ".sqi".
std::string CopyBase(const TempDir& dir) {
  for (const char* ext : {".sqd", ".sqi"}) {
    test_helpers::WriteBytes(dir / (std::string("squish") + ext), ReadBytes(FixturesDir() + "/smapi/squish" + ext));
  }
  return dir / "squish";
}

// "2:5020/9999.0"
NodeAddress AddressOf(const std::string& text) {
  NodeAddress a;
  std::sscanf(text.c_str(), "%hu:%hu/%hu.%hu", &a.zone, &a.net, &a.node, &a.point);
  return a;
}

// The control lines ahead of the text, without their ^A, and the text.
void SplitText(msgbase::SquishBase& base, std::vector<std::string>& kludges, std::string& body) {
  // Reading from BeginText to TextEnded delivers the control lines and the text as one stream, in
  // which a CR ends each control line.
  base.BeginText();
  std::string all;
  while (!base.TextEnded()) all += base.NextChar();
  std::size_t at = 0;
  // For "\x01PID: p\rBody" the CR is at 7, so the kludge is the 6 characters from 1, "PID: p", and
  // the body starts at 8. The first line without ^A stops the loop, so a ^A line further down
  // stays in the body and counts in its size and CRC.
  while (at < all.size() && all[at] == '\x01') {
    const std::size_t end = all.find('\r', at);
    kludges.push_back(all.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  body = all.substr(at);
}

// Runs on the fresh copy and again after a save, so it must hold for messages 1 to 20 whatever was
// appended. An ASSERT that fails in here leaves this function but not the test that called it.
void ExpectAsItsWriterReadsIt(msgbase::SquishBase& base) {
  const auto expected = test_helpers::ReadExpected(FixturesDir() + "/smapi/squish.expected.txt");
  ASSERT_EQ(expected.size(), 20u);
  for (const auto& [number, want] : expected) {
    SCOPED_TRACE(number);
    base.GoToNumber(number);
    base.ReadHeader();
    ASSERT_EQ(base.LastStatus(), 0);
    EXPECT_EQ(base.GetNumber(), number);
    EXPECT_EQ(base.GetFromName(), want.from);
    EXPECT_EQ(base.GetToName(), want.to);
    EXPECT_EQ(base.GetSubject(), want.subject);
    NodeAddress from, to;
    base.GetFromAddress(from);
    base.GetToAddress(to);
    EXPECT_EQ(from, AddressOf(want.fromAddress));
    EXPECT_EQ(to, AddressOf(want.toAddress));
    // "YYYY-MM-DD HH:MM:SS" as "MM-DD-YY" and "HH:II"
    EXPECT_EQ(base.GetDateText(), want.date.substr(5, 2) + "-" + want.date.substr(8, 2) + "-" + want.date.substr(2, 2));
    EXPECT_EQ(base.GetTimeText(), want.date.substr(11, 5));
    EXPECT_EQ(base.HasPrivate(), (want.attrBits & 0x1) != 0);
    EXPECT_EQ(base.HasSent(), (want.attrBits & 0x8) != 0);
    EXPECT_EQ(base.HasLocal(), (want.attrBits & 0x100) != 0);
    EXPECT_EQ(base.HasReceived(), (want.attrBits & 0x4) != 0);
    EXPECT_EQ(base.HasCrash(), (want.attrBits & 0x2) != 0);
    // The bit has the opposite sense of the method: 0x10000 set means the message was already
    // scanned, so it is pending when the bit is clear.
    EXPECT_EQ(base.HasEchoPending(), (want.attrBits & 0x10000) == 0);
    EXPECT_EQ(base.GetTextLength(), want.textLength);
    std::vector<std::string> kludges;
    std::string body;
    SplitText(base, kludges, body);
    EXPECT_EQ(kludges, want.kludges) << "every control line of the frame's control area";
    EXPECT_EQ(body.size(), static_cast<std::size_t>(want.textLength));
    EXPECT_EQ(test_helpers::Crc32(body), want.crc);
  }
}

TEST(SquishForeignBase, ReadsAsItsWriterReadsIt) {
  TempDir dir;
  auto base = OpenSquish(CopyBase(dir));
  EXPECT_EQ(base->GetHighestNumber(), 20);
  EXPECT_EQ(base->CountActive(), 20);
  EXPECT_EQ(base->GetHighWater(), 0u);
  EXPECT_EQ(base->LoadLastRead(1), 0) << "no last-read file";
  EXPECT_EQ(LiveNumbers(*base).size(), 20u);
  ExpectAsItsWriterReadsIt(*base);
  // The name is in lower case while the writer's message has capitals, so the search succeeds
  // because the hash folds case.
  base->FirstAddressedTo("recipient 5", "");
  ASSERT_TRUE(base->AddressedToFound()) << "the writer's hashes are ours";
  EXPECT_EQ(base->GetNumber(), 5);
}

TEST(SquishForeignBase, ASavedMessageIsAppendedWithTheNextNumberAndTheOthersStayUntouched) {
  TempDir dir;
  const std::string stem = CopyBase(dir);
  const Bytes before = ReadBytes(stem + ".sqd");
  const Bytes indexBefore = ReadBytes(stem + ".sqi");
  // Offset 108 of the .sqd holds the place of the last frame. It is taken before the save, since
  // the save must link the new frame behind this one.
  const std::uint32_t lastFrame = GetU32(before, 108);
  auto base = OpenSquish(stem);
  ASSERT_EQ(SaveSimple(*base, "Local", "Recipient 5", "ours", "added\r"), 0);
  EXPECT_EQ(base->GetNumber(), 21);
  EXPECT_EQ(base->GetHighestNumber(), 21);

  const Bytes after = ReadBytes(stem + ".sqd");
  ASSERT_GT(after.size(), before.size());
  EXPECT_EQ(GetU32(after, 108), static_cast<std::uint32_t>(before.size())) << "the new frame at the old end";
  // Frames start at 256; the base header before them changes with each save and is left out of the
  // comparison.
  for (std::size_t i = 256; i < before.size(); ++i) {
    if (i >= lastFrame + 4 && i < lastFrame + 8) continue;  // the old last frame's NextFrame
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(GetU32(after, lastFrame + 4), static_cast<std::uint32_t>(before.size()));
  const Bytes index = ReadBytes(stem + ".sqi");
  // 240 bytes are the 20 old records of 12 bytes each.
  EXPECT_EQ(Bytes(index.begin(), index.begin() + 240), indexBefore);
  EXPECT_EQ(ReadLayout(stem).fault, "");

  // A second object reads the files anew, so the check does not rest on what the first one holds
  // in memory.
  auto again = OpenSquish(stem);
  ExpectAsItsWriterReadsIt(*again);
  again->GoToNumber(21);
  again->ReadHeader();
  EXPECT_EQ(again->GetSubject(), "ours");
}

}  // namespace
