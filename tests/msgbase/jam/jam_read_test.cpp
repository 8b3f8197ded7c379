// Reading a base whose every byte was laid down by hand.
#include <gtest/gtest.h>

#include "jam_test_base.h"
#include "msgbase/jam/jam_records.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using msgbase::jam::JamNameCrc;
using test_helpers::TempDir;

constexpr std::uint32_t kMarch5At0905 = 1709629500;  // 2024-03-05 09:05:00
constexpr std::uint32_t kDec31At2359 = 946684740;    // 1999-12-31 23:59:00

struct HandBase {
  TempDir dir;
  std::string stem = dir / "area";
  std::string body1 = "Line one\rThis is a longer line to wrap somewhere\r";
  std::string body2 = "abc";
};

// Message 1 carries every kind 0 to 9 and 2000 to 2004; message 2 an
// attached file name and kinds that must be passed by; message 3 is removed;
// message 4 has no text.
void Build(HandBase& b) {
  Bytes jhr = BaseHeader(1, 3, 9);
  Bytes jdt = BytesOf(b.body1 + b.body2);
  Bytes jdx;
  HeaderSpec m1;
  m1.number = 1;
  m1.attributes = 0x00000001 | 0x01000000;
  m1.writtenTime = kMarch5At0905;
  m1.textOffset = 0;
  m1.textLength = static_cast<std::uint32_t>(b.body1.size());
  m1.repliesTo = 7, m1.firstReply = 8, m1.nextReply = 9, m1.charge = 0x10025;
  m1.subfields = {{0, "2:5020/100.7"},
                  {1, "2:5020/200"},
                  {2, "Alice Sender"},
                  {3, "Bob Receiver"},
                  {4, "2:5020/100.7 1234abcd"},
                  {5, "2:5020/200 8765fedc"},
                  {6, "Hello subject"},
                  {7, "TestPID 1.0"},
                  {8, "2:5020/1 @20240101.120000"},
                  {9, "attach.zip"},
                  {2000, "CHRS: CP866 2"},
                  {2001, "5020/100 200"},
                  {2002, "5020/100"},
                  {2003, "DIR"},
                  {2004, "0100"}};
  HeaderSpec m2;
  m2.number = 2;
  m2.attributes = 0x00000004 | 0x00000100 | 0x00000008 | 0x00002000;
  m2.writtenTime = kDec31At2359;
  m2.textOffset = static_cast<std::uint32_t>(b.body1.size());
  m2.textLength = 3;
  m2.subfields = {{2, "Carol"}, {3, "Dave"}, {6, "plain subject"}, {9, "FILES.ZIP"}, {11, "ignored.req"}, {1000, "x"}};
  HeaderSpec m3;
  m3.number = 3;
  m3.attributes = 0x80000000;
  m3.subfields = {{3, "Gone"}};
  HeaderSpec m4;
  m4.number = 4;
  m4.textOffset = static_cast<std::uint32_t>(jdt.size());
  m4.subfields = {{3, "Sysop"}};
  for (const auto* spec : {&m1, &m2, &m3, &m4}) {
    const auto offset = static_cast<std::int32_t>(jhr.size());
    Bytes header = MessageHeader(*spec);
    Append(jhr, header);
    if (spec == &m1) Append(jdx, IndexRecord(JamNameCrc("Bob Receiver"), offset));
    if (spec == &m2) Append(jdx, IndexRecord(JamNameCrc("Dave"), offset));
    if (spec == &m3) Append(jdx, IndexRecord(0xFFFFFFFF, -1));
    if (spec == &m4) Append(jdx, IndexRecord(JamNameCrc("Sysop"), offset));
  }
  WriteBase(b.stem, jhr, jdt, jdx);
}

TEST(JamNameCrc, IsReflectedCrc32WithoutFinalInversionOverFoldedLetters) {
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  EXPECT_EQ(JamNameCrc("123456789"), ~0xCBF43926u);  // the published check value, not inverted
  EXPECT_EQ(JamNameCrc("Bob Receiver"), JamNameCrc("bob receiver"));
  // Only A to Z fold: a code-page capital is its own byte.
  EXPECT_NE(JamNameCrc("\x80"), JamNameCrc("\x87"));
}

TEST(JamHandBuiltBase, FirstMessageGivesEveryFieldAndKludgeInOrder) {
  HandBase b;
  Build(b);
  auto base = OpenJam(b.stem);
  EXPECT_EQ(base->GetHighestNumber(), 4);
  EXPECT_EQ(base->CountActive(), 3);
  base->GoToNumber(1);
  ASSERT_TRUE(base->OnMessage());
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->GetNumber(), 1);
  EXPECT_EQ(base->GetFromName(), "Alice Sender");
  EXPECT_EQ(base->GetToName(), "Bob Receiver");
  EXPECT_EQ(base->GetSubject(), "Hello subject");  // kind 9 counts only with the attached bit
  EXPECT_EQ(base->GetDateText(), "03-05-24");
  EXPECT_EQ(base->GetTimeText(), " 9:05");
  msgbase::NodeAddress from, to;
  base->GetFromAddress(from);
  base->GetToAddress(to);
  EXPECT_EQ(from, (msgbase::NodeAddress{2, 5020, 100, 7}));
  EXPECT_EQ(to, (msgbase::NodeAddress{2, 5020, 200, 0}));
  EXPECT_EQ(base->GetRepliesTo(), 7);
  EXPECT_EQ(base->GetFirstReply(), 8);
  EXPECT_EQ(base->GetNextReply(), 9);
  EXPECT_EQ(base->GetCharge(), 0x25);
  EXPECT_TRUE(base->HasLocal());
  EXPECT_FALSE(base->HasPrivate());
  EXPECT_TRUE(base->HasEchoPending());
  EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(b.body1.size()));

  std::vector<std::pair<std::string, bool>> expected = {
      {"\x01MSGID: 2:5020/100.7 1234abcd", false},
      {"\x01REPLY: 2:5020/200 8765fedc", false},
      {"\x01PID: TestPID 1.0", false},
      {"\x01Via 2:5020/1 @20240101.120000", false},
      {"\001CHRS: CP866 2", false},
      {"\001FLAGS: DIR", false},
      {"\x01TZUTC: 0100", false},
      {"Line one", false},
      {"This is a longer line to wrap somewhere", false},
      {"SEEN-BY: 5020/100 200", false},  // behind the text, as text
      {"\x01PATH: 5020/100", false},
  };
  EXPECT_EQ(ReadLines(*base, 79), expected);
  EXPECT_TRUE(base->TextEnded());

  // Plain lines skip the control lines.
  base->BeginText();
  EXPECT_EQ(base->NextPlainLine(79), "Line one");
  EXPECT_EQ(base->NextPlainLine(79), "This is a longer line to wrap somewhere");
  EXPECT_EQ(base->NextPlainLine(79), "SEEN-BY: 5020/100 200");
  EXPECT_EQ(base->NextPlainLine(79), "\x01PATH: 5020/100") << "the last line, as every control line that ends a text";
  EXPECT_TRUE(base->TextEnded());

  // The body alone at 20 columns (its text offset is 0): cut after the last blank that fits.
  base->BeginText();
  base->SetTextOffset(0);
  std::vector<std::pair<std::string, bool>> wrapped = {{"Line one", false},          {"This is a longer ", true},
                                                       {"line to wrap ", true},      {"somewhere", false},
                                                       {"SEEN-BY: 5020/100 ", true}, {"200", false},
                                                       {"\x01PATH: 5020/100", false}};
  std::vector<std::pair<std::string, bool>> lines;
  while (!base->TextEnded()) {
    std::string line = base->NextLine(20);
    lines.emplace_back(line, base->LineWasWrapped());
  }
  EXPECT_EQ(lines, wrapped);
}

// Index records of a damaged base: one points far past the end of ".JHR",
// one into its last 75 bytes. Neither is a header: reading it fails, and a
// change written back never grows the file.
TEST(JamHandBuiltBase, AnIndexRecordPastTheHeadersLoadsNoHeaderAndNothingIsWrittenThere) {
  TempDir dir;
  const std::string stem = dir / "damaged";
  Bytes jhr = BaseHeader(1, 2);
  HeaderSpec first;
  first.number = 1;
  Append(jhr, MessageHeader(first));
  Bytes jdx = IndexRecord(0xFFFFFFFF, 840970541);
  Append(jdx, IndexRecord(0xFFFFFFFF, static_cast<std::int32_t>(jhr.size() - 75)));
  WriteBase(stem, jhr, {}, jdx);
  for (std::int32_t number : {1, 2}) {
    auto base = OpenJam(stem);
    base->GoToNumber(number);
    ASSERT_TRUE(base->OnMessage());
    base->ReadHeader();
    EXPECT_EQ(base->LastStatus(), 100) << number;
    EXPECT_EQ(base->GetNumber(), 0) << number;
    base->MarkSent(true);
    base->UpdateHeader();
    EXPECT_EQ(base->LastStatus(), 100) << number;
    base->RemoveMessage();
    EXPECT_EQ(base->LastStatus(), 100) << number;
  }
  EXPECT_EQ(test_helpers::ReadBytes(stem + ".jhr"), jhr);
  EXPECT_EQ(test_helpers::ReadBytes(stem + ".jdx"), jdx);
}

TEST(JamHandBuiltBase, OtherMessagesAttributesAttachmentAndRemovedOne) {
  HandBase b;
  Build(b);
  auto base = OpenJam(b.stem);
  base->GoToNumber(1);
  base->ReadHeader();  // its addresses must not carry over to message 2
  base->GoToNumber(2);
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 2);
  EXPECT_EQ(base->GetFromName(), "Carol");
  EXPECT_EQ(base->GetSubject(), "FILES.ZIP");  // attached bit set; kind 11 without the request bit is passed by
  EXPECT_EQ(base->GetDateText(), "12-31-99");
  EXPECT_EQ(base->GetTimeText(), "23:59");
  msgbase::NodeAddress from, to;
  base->GetFromAddress(from);
  base->GetToAddress(to);
  EXPECT_TRUE(from.IsEmpty());
  EXPECT_TRUE(to.IsEmpty());
  EXPECT_TRUE(base->HasPrivate());
  EXPECT_TRUE(base->HasCrash());
  EXPECT_TRUE(base->HasReceived());
  EXPECT_TRUE(base->HasFileAttached());
  EXPECT_FALSE(base->HasLocal());
  EXPECT_FALSE(base->HasDeleted());
  // A body without a final CR: its last byte arrives, the line stays open.
  std::vector<std::pair<std::string, bool>> expected = {{"abc", true}};
  EXPECT_EQ(ReadLines(*base, 79), expected);

  base->GoNext();
  EXPECT_EQ(base->GetPlace(), 2);  // moving loads nothing
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 4);  // 3 is removed
  EXPECT_EQ(base->GetToName(), "Sysop");
  EXPECT_TRUE(base->TextEnded() || ReadLines(*base).empty());
  base->BeginText();
  EXPECT_TRUE(base->TextEnded());
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 4}));
}

TEST(JamHandBuiltBase, SubfieldsCutByTheEndOfTheFileAreReadOnlyAsFarAsTheyGo) {
  TempDir dir;
  std::string stem = dir / "cut";
  HeaderSpec spec;
  spec.number = 1;
  spec.subfields = {{2, "Sender"}, {3, "A receiver name that the file cuts short"}};
  Bytes header = MessageHeader(spec);
  header.resize(header.size() - 20);  // the last subfield's data runs past the end
  Bytes jhr = BaseHeader(1, 1);
  Append(jhr, header);
  WriteBase(stem, jhr, {}, IndexRecord(JamNameCrc("x"), 1024));
  auto base = OpenJam(stem);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->GetFromName(), "Sender");
  EXPECT_EQ(base->GetToName(), "A receiver name that");
}

TEST(JamHandBuiltBase, HostileLengthsStayInsideWhatWasRead) {
  TempDir dir;
  std::string stem = dir / "hostile";
  HeaderSpec spec;
  spec.number = 1;
  spec.textOffset = 2;
  spec.textLength = 0x7FFFFFF0;  // far past the end of ".JDT"
  spec.subfields = {{2, "Eve"}};
  Bytes header = MessageHeader(spec);
  test_helpers::PutU32(header, 8, 0xFFFFFFF0);  // SubfieldBytes past the end of the file
  Bytes bad(8, 0);
  test_helpers::PutU16(bad, 0, 3);
  test_helpers::PutU32(bad, 4, 0xFFFFFFF0);  // a data length past everything
  Append(header, bad);
  Bytes jhr = BaseHeader(1, 1);
  Append(jhr, header);
  WriteBase(stem, jhr, BytesOf("xyhello"), IndexRecord(JamNameCrc("x"), 1024));
  auto base = OpenJam(stem);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetFromName(), "Eve");
  EXPECT_EQ(base->GetToName(), "");
  std::vector<std::pair<std::string, bool>> expected = {{"hello", true}};
  EXPECT_EQ(ReadLines(*base), expected);
}

}  // namespace
