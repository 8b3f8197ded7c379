// Saving: the bytes of a new message, frame reuse, trimming to the limit,
// header updates and the index hash, and the texts of dates and names.
#include <gtest/gtest.h>

#include "squish_test_base.h"

namespace {

using namespace squishtest;
using msgbase::SquishBase;
using test_helpers::GetU16;
using test_helpers::GetU32;
using test_helpers::PutU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// The base is written through the setters, closed, and its three files compared with bytes built
// by hand. The base header takes 256 bytes, the frame header 28 and the message header 238; a
// change to an offset or a default value shows up here first.
TEST(SquishSave, StoresFrameMessageHeaderTextIndexAndBaseHeaderByteForByte) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  base->NewMessage();
  base->SetFromName("Alice");
  base->SetToName("Bob");
  base->SetSubject("Hi");
  base->SetFromAddress({2, 5020, 100, 1});
  base->SetToAddress({1, 2, 3, 4});
  base->SetDateText("01-02-03");
  base->SetTimeText("04:05");
  base->SetRepliesTo(7);
  base->SetFirstReply(8);
  base->MarkPrivate(true);
  base->MarkEchoPending(false);
  base->PutString("abcde\r");
  ASSERT_EQ(base->SaveMessage(), 0);
  base->CloseBase();

  const Bytes sqd = ReadBytes(stem + ".sqd");
  // The message takes 245 bytes: 238 of header, the 6 characters of "abcde\r" and the zero byte
  // that closes the text.
  ASSERT_EQ(sqd.size(), 256u + 28 + 245);
  BaseSpec spec;
  spec.messageCount = 1, spec.highMessage = 1, spec.nextId = 2;
  spec.firstFrame = spec.lastFrame = 256, spec.endOfFrames = 256 + 28 + 245;
  Bytes expected = BaseHeader(spec);
  // The 80-byte path field depends on the temporary directory, so it is cleared and filled again
  // from BasePath(). The path is cut to 78 characters, which leaves at least two zero bytes behind
  // it.
  std::fill(expected.begin() + 24, expected.begin() + 104, 0);
  const std::string name = base->BasePath().substr(0, 78);
  std::copy(name.begin(), name.end(), expected.begin() + 24);
  // The lone frame has no neighbours, so both links are 0. Frame length and message length are
  // both 245, because a new frame is made exactly as long as its message needs.
  Append(expected, FrameHeader({0, 0, 245, 245, 0, 0}));
  MessageSpec m;
  m.attributes = 0x0001 | 0x10000;
  m.from = "Alice", m.to = "Bob", m.subject = "Hi";
  // The date text is month-day-year, so "01-02-03" is 2 January 2003. The packed date counts years
  // from 1980 above bit 9, hence 23, with the month from bit 5 and the day below.
  m.writtenDate = (23 << 9) | (1 << 5) | 2;  // 2 January 2003
  m.writtenTime = (4 << 11) | (5 << 5);      // 04:05:00
  m.repliesTo = 7, m.firstReply = 8;
  m.ftsDate = "02 Jan 03  04:05:00";
  Bytes header = MessageHeader(m);
  // Each address is four 16-bit words in the order zone, net, node, point: the sender's from
  // offset 148, the receiver's from offset 156.
  test_helpers::PutU16(header, 148, 2), test_helpers::PutU16(header, 150, 5020);
  test_helpers::PutU16(header, 152, 100), test_helpers::PutU16(header, 154, 1);
  test_helpers::PutU16(header, 156, 1), test_helpers::PutU16(header, 158, 2);
  test_helpers::PutU16(header, 160, 3), test_helpers::PutU16(header, 162, 4);
  // The arrival date is the clock's: taken from the file, checked for a year.
  for (std::size_t i = 168; i < 172; ++i) header[i] = sqd[256 + 28 + i];
  // The four arrival bytes were copied from the file and so compare equal to themselves below.
  // This is the one check on their value: the year bits must be at least 40, since 1980 + 40 is
  // 2020.
  EXPECT_GE(GetU16(header, 168) >> 9, 40) << "arrived in 2020 or later";
  Append(expected, header);
  Append(expected, BytesOf(std::string("abcde\r") + '\0'));
  EXPECT_EQ(sqd, expected);
  // The hash runs over the lower-cased receiver name, shifting by four bits before adding each
  // character. For "bob" it goes 0x62, then 0x620 + 0x6F = 0x68F, then 0x68F0 + 0x62 = 0x6952.
  EXPECT_EQ(ReadBytes(stem + ".sqi"), IndexRecord(256, 1, 0x6952));
  EXPECT_EQ(ReadBytes(stem + ".sql"), Bytes{});
}

// NextId in the base header, not the message count, gives the number of a new message. It is set
// to 10 in an empty base, so number and position differ from the first save on.
TEST(SquishSave, TakesTheNextIdTheLastPositionAndStandsOnTheSavedMessage) {
  TempDir dir;
  const std::string stem = dir / "area";
  // Resetting the pointer closes the base before its header is changed on disk.
  CreateSquish(stem).reset();
  Bytes sqd = ReadBytes(stem + ".sqd");
  PutU32(sqd, 20, 10);  // NextId
  test_helpers::WriteBytes(stem + ".sqd", sqd);
  auto base = OpenSquish(stem);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "first", "one\r"), 0);
  EXPECT_EQ(base->GetNumber(), 10);
  EXPECT_EQ(base->GetHighestNumber(), 10);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 20), 11u);
  // What follows a save acts on the saved message.
  base->MarkSent(true);
  // No GoToNumber or ReadHeader comes between the save and this update: a successful save leaves
  // the object on the stored message with its header loaded.
  base->UpdateHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "second", "two\r"), 0);
  // This removes "second", number 11, again without moving to it first. If the object still stood
  // on message 10, the list read back below would hold 11 instead.
  base->RemoveMessage();
  ASSERT_EQ(base->LastStatus(), 0);
  auto again = OpenSquish(stem);
  EXPECT_EQ(LiveNumbers(*again), (std::vector<std::int32_t>{10}));
  again->GoToNumber(10);
  again->ReadHeader();
  EXPECT_TRUE(again->HasSent());
  EXPECT_EQ(again->GetSubject(), "first");
}

// A number past the signed range is one no walk or query reaches: the save
// is refused and the files stay as they were.
TEST(SquishSave, ASaveNumberedPastTheSignedRangeIsRefusedAndChangesNothing) {
  // The NextId to write into the header, and the status the following save must return.
  struct Case {
    std::uint32_t nextId;
    std::uint16_t status;
  };
  // 0x7FFFFFFF is 2147483647, the highest number a signed 32-bit value can hold, and is still
  // given out. 0x80000000 is the first one refused, and 0xFFFFFFFF the last value the field can
  // hold.
  for (const Case& c : {Case{0x7FFFFFFF, 0}, Case{0x80000000, 13}, Case{0xFFFFFFFF, 13}}) {
    SCOPED_TRACE(c.nextId);
    TempDir dir;
    const std::string stem = dir / "area";
    {
      auto base = CreateSquish(stem);
      ASSERT_EQ(SaveSimple(*base, "A", "B", "first", "one\r"), 0);
    }
    Bytes sqd = ReadBytes(stem + ".sqd");
    PutU32(sqd, 20, c.nextId);
    test_helpers::WriteBytes(stem + ".sqd", sqd);
    const Bytes sqi = ReadBytes(stem + ".sqi");
    auto base = OpenSquish(stem);
    EXPECT_EQ(SaveSimple(*base, "A", "B", "next", "two\r"), c.status);
    if (c.status == 0) {
      EXPECT_EQ(base->GetNumber(), 2147483647);
      // The accepted save moved NextId on to 0x80000000, so the object reaches the refusal by its
      // own counting, without a changed file.
      EXPECT_EQ(SaveSimple(*base, "A", "B", "after", "three\r"), 13) << "the one after it";
      EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2147483647}));
    } else {
      EXPECT_EQ(ReadBytes(stem + ".sqd"), sqd);
      EXPECT_EQ(ReadBytes(stem + ".sqi"), sqi);
    }
  }
}

// A free frame is taken only if it is longer than the new message needs; one of exactly the right
// length is passed over. The test frees one 500-byte frame twice and asks first for 300 bytes,
// then for 500.
TEST(SquishSave, ARemovedFrameIsReusedForASmallerNeedAndNeverForAnEqualOne) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  // Need 238 + text: a body of 261 characters and its zero byte need 500.
  ASSERT_EQ(SaveSimple(*base, "A", "B", "big", std::string(261, 'b')), 0);
  // This message lies behind the big one, so the frame freed next is not the last in the file. Its
  // removal leaves EndOfFrames where it was.
  ASSERT_EQ(SaveSimple(*base, "A", "B", "keep", "k\r"), 0);
  base->GoToNumber(1);
  base->ReadHeader();
  base->RemoveMessage();
  ASSERT_EQ(base->LastStatus(), 0);
  Layout layout = ReadLayout(stem);
  ASSERT_EQ(layout.freeChain, (std::vector<std::uint32_t>{256}));
  // The first frame runs from 256 to 784 (28 + 500). The second needs 238 + 2 + 1 = 241 bytes and
  // its own 28, so the frames end at 1053.
  const std::uint32_t end = layout.endOfFrames;

  ASSERT_EQ(SaveSimple(*base, "A", "B", "small", std::string(61, 's')), 0);  // needs 300
  Bytes sqd = ReadBytes(stem + ".sqd");
  EXPECT_EQ(GetU32(sqd, 256 + 12), 500u) << "FrameLength stays";
  // MessageLength drops to 238 + 61 + 1 = 300 while the frame keeps its 500 bytes. The unused rest
  // stays part of the frame, so that the whole length is there again once it is freed.
  EXPECT_EQ(GetU32(sqd, 256 + 16), 300u);
  EXPECT_EQ(GetU16(sqd, 256 + 24), 0u);
  layout = ReadLayout(stem);
  EXPECT_EQ(layout.fault, "");
  EXPECT_TRUE(layout.freeChain.empty());
  EXPECT_EQ(layout.endOfFrames, end) << "no new frame";
  // The chain follows message order and not file order: the newest message is last in the chain
  // although its frame is the first in the file.
  EXPECT_EQ(layout.messageChain.back(), 256u) << "chained after the last message";

  // Message 3 sits in the reused frame. Removing it puts the frame at 256 back on the free chain
  // with its full 500 bytes.
  base->GoToNumber(3);
  base->ReadHeader();
  base->RemoveMessage();
  ASSERT_EQ(SaveSimple(*base, "A", "B", "exact", std::string(261, 'e')), 0);  // needs 500
  layout = ReadLayout(stem);
  EXPECT_EQ(layout.fault, "");
  EXPECT_EQ(layout.freeChain, (std::vector<std::uint32_t>{256}));
  EXPECT_EQ(layout.messageChain.back(), end) << "a new frame at EndOfFrames";
  // With end at 1053 the new frame takes 28 + 500 bytes, and EndOfFrames becomes 1581.
  EXPECT_EQ(layout.endOfFrames, end + 28 + 500);
  base->GoToNumber(4);
  base->ReadHeader();
  // Reading the text back shows that the new frame holds the new body. The line is cut at the
  // width of 255, as the body has 261 characters without a line end.
  EXPECT_EQ(ReadLines(*base, 255).front().first, std::string(255, 'e'));
}

TEST(SquishSave, TrimmingKeepsTheFirstMessagesAndRemovesTheOldestAfterThem) {
  TempDir dir;
  const std::string stem = dir / "area";
  {
    auto base = CreateSquish(stem);
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(SaveSimple(*base, "A", "B", std::to_string(i), "x\r"), 0);
    EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 3, 4})) << "MaxMessages 0 removes nothing";
  }
  Bytes sqd = ReadBytes(stem + ".sqd");
  // Both limits are set only after four messages were saved without one, so a single save has to
  // remove more than one message.
  PutU32(sqd, 124, 3);  // MaxMessages
  PutU32(sqd, 12, 1);   // KeepFirst
  test_helpers::WriteBytes(stem + ".sqd", sqd);
  auto base = OpenSquish(stem);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "5", "x\r"), 0);
  EXPECT_EQ(base->GetNumber(), 5);
  // The number stays with the message, while the ordinal is its place among the live ones: message
  // 5 is the third of 1, 4 and 5.
  EXPECT_EQ(base->GetOrdinal(), 3);
  // The save makes five messages against a limit of three. Message 1 is protected by KeepFirst, so
  // the two oldest after it, 2 and 3, go.
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 4, 5}));
  const Layout layout = ReadLayout(stem);
  EXPECT_EQ(layout.fault, "");
  EXPECT_EQ(layout.freeChain.size(), 2u);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 4), 3u);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 8), 3u) << "HighMessage";
}

TEST(SquishSave, CreateBaseStoresTheLimitWhichEverySaveKeeps) {
  TempDir dir;
  auto base = CreateSquish(dir / "area", 2);
  // The limit is 2 and no first messages are kept, so from the third save on each save drops the
  // oldest one: 1, then 2, then 3.
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(SaveSimple(*base, "A", "B", std::to_string(i), "x\r"), 0);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{4, 5}));
  EXPECT_EQ(ReadLayout(dir / "area").fault, "");
}

// The index hash is what the search for a receiver looks at. Marking a message received sets its
// hash to 0, which hides it from the search while its stored name stays as it was.
TEST(SquishSave, ReceivedMessagesGetAZeroHashAndTheSearchPassesThem) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  ASSERT_EQ(SaveSimple(*base, "A", "Sysop", "one", "x\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "sysop", "two", "x\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "Other", "three", "x\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "SYSOP", "four", "x\r"), 0);
  // Index records are 12 bytes long with the hash at offset 8, so 12 + 8 is the hash of the second
  // record. It belongs to "sysop" and is the same for the other spellings, as the hash ignores
  // case.
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqi"), 12 + 8), 0x7b0a60u);
  base->GoToNumber(2);
  base->ReadHeader();
  base->MarkReceived(true);
  base->UpdateHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqi"), 12 + 8), 0u);

  auto reader = OpenSquish(stem);
  std::vector<std::int32_t> found;
  for (reader->FirstAddressedTo("sysop", "nobody"); reader->AddressedToFound(); reader->NextAddressedTo()) {
    found.push_back(reader->GetNumber());
  }
  // Message 2 is passed over for its zero hash and message 3 for its name; 1 and 4 are found
  // although their names differ in case.
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 4}));
  // The object still stands on message 2, so the mark can be taken back without another read. The
  // hash can be worked out again because the name in the message header was never touched.
  base->MarkReceived(false);
  base->UpdateHeader();
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqi"), 12 + 8), 0x7b0a60u) << "the hash comes back";
}

TEST(SquishSave, UpdateHeaderWithoutALoadedHeaderOrAfterTheMessageWentChangesNothing) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "x\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "two", "x\r"), 0);
  const Bytes before = ReadBytes(stem + ".sqd");
  // After the second save the object stood on a stored message. NewMessage gives that up, so
  // neither an update nor a removal may reach message 2 any more.
  base->NewMessage();
  base->MarkSent(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), msgbase::status::kHeaderNotLoaded) << "a message being built is no stored one";
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), msgbase::status::kHeaderNotLoaded);
  EXPECT_EQ(ReadBytes(stem + ".sqd"), before);

  base->GoToNumber(1);
  base->ReadHeader();
  auto other = OpenSquish(stem);
  other->GoToNumber(1);
  other->ReadHeader();
  other->RemoveMessage();
  ASSERT_EQ(other->LastStatus(), 0);
  // The bytes are taken again here because the removal by the other object has changed the file.
  // The refused update is measured against this state.
  const Bytes removed = ReadBytes(stem + ".sqd");
  base->MarkSent(true);
  // The header loaded in this object is out of date by now. Writing it back would put a message
  // header into a frame that is on the free chain.
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), msgbase::status::kHeaderNotLoaded) << "the message is no longer at its frame";
  EXPECT_EQ(ReadBytes(stem + ".sqd"), removed);
}

TEST(SquishSave, NamesSubjectDatesAndTimesAsStored) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  base->NewMessage();
  // The name field has 36 bytes, so 35 characters are the longest name that still leaves room for
  // the closing zero.
  const std::string whole = "Abcdefghij Klmnopqrst Uvwxyzabcd Ef";
  ASSERT_EQ(whole.size(), 35u);
  base->SetFromName(whole);
  base->SetToName(std::string(40, 't'));
  base->SetSubject(std::string(80, 's'));
  base->SetDateText("12-31-79");
  base->SetTimeText("23:59:59");
  ASSERT_EQ(base->SaveMessage(), 0);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetFromName(), whole) << "35 characters and the zero fill the field";
  EXPECT_EQ(base->GetToName(), std::string(35, 't'));
  // The subject field follows the same rule with 72 bytes: of the 80 characters given, 71 are
  // kept.
  EXPECT_EQ(base->GetSubject(), std::string(71, 's'));
  EXPECT_EQ(base->GetDateText(), "12-31-79") << "79 is 2079";
  // Seconds are dropped when the time is set, so "23:59:59" is stored as 23:59:00, as the date
  // text in the header shows below.
  EXPECT_EQ(base->GetTimeText(), "23:59");
  const Bytes sqd = ReadBytes(stem + ".sqd");
  EXPECT_EQ(std::string(sqd.begin() + 288, sqd.begin() + 324), whole + '\0') << "FromField at header offset 4";
  EXPECT_EQ(std::string(sqd.begin() + 324, sqd.begin() + 360), std::string(35, 't') + '\0')
      << "ToField at header offset 40";
  // The hash must come from the name as cut to 35 characters. A hash of the 40 given would not
  // match the name that stands in the message.
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqi"), 8), SquishBase::SquishNameHash(std::string(35, 't')))
      << "the hash of the name stored";
  // Two-digit years below 80 belong to the 2000s, so 79 is stored as 99 years after 1980. The year
  // 80, used for the second message, is stored as 0.
  EXPECT_EQ(GetU16(sqd, 256 + 28 + 164) >> 9, 2079 - 1980);
  EXPECT_EQ(std::string(sqd.begin() + 256 + 28 + 218, sqd.begin() + 256 + 28 + 238),
            std::string("31 Dec 79  23:59:00") + '\0');

  base->NewMessage();
  base->SetDateText("xx-yy-80");
  base->SetTimeText("ab:cd");
  ASSERT_EQ(base->SaveMessage(), 0);
  base->GoToNumber(2);
  base->ReadHeader();
  EXPECT_EQ(base->GetTimeText(), "00:00") << "a part that is no number is 0";
  // The first message has no text and takes 238 + 1 = 239 bytes after its frame header. The second
  // frame thus starts at 256 + 28 + 239 = 523, with the written date at offset 164 of its message
  // header.
  EXPECT_EQ(GetU16(ReadBytes(stem + ".sqd"), 256 + 28 + 239 + 28 + 164) >> 9, 0) << "1980";
  EXPECT_EQ(base->GetFromName(), "") << "NewMessage starts empty";
}

TEST(SquishSave, TextReadsAsWrittenWithItsZeroByteEndingIt) {
  TempDir dir;
  auto base = CreateSquish(dir / "area");
  ASSERT_EQ(SaveSimple(*base, "A", "B", "five", "abcde\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "two words", "two words"), 0);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"abcde", false}}));
  EXPECT_TRUE(base->TextEnded());
  base->GoToNumber(2);
  base->ReadHeader();
  base->BeginText();
  // The text is exactly as long as the line is wide, 9 characters, and has no line end. The reader
  // has to see the zero byte behind it to know that nothing is left to wrap.
  EXPECT_EQ(base->NextLine(9), "two words") << "a full line that ends the text is not wrapped";
  EXPECT_TRUE(base->TextEnded());
}

// Control lines go where other Squish writers keep them: the frame's
// control area, ^A before each and a zero after the last; the lines that
// trail a text stay at its end.
TEST(SquishSave, ControlLinesGoToTheControlAreaAndTrailingLinesStayAtTheEndOfTheText) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  base->NewMessage();
  base->PutKludge("\x01MSGID: 1:2/3 1234");
  base->PutKludge("PID: x");  // the ^A is added
  base->PutLine("Hello");
  base->PutKludge("SEEN-BY: 2/3");
  base->PutKludge("\x01PATH: 2/3");
  // The ^A is written in octal here because a hex escape would swallow the C after it: "\x01C" is
  // the single character 0x1C. The expected string below is split in two for the same reason.
  base->PutKludge("\001CHRS: CP437 2");  // put late, still a control line
  ASSERT_EQ(base->SaveMessage(), 0);
  const Bytes sqd = ReadBytes(stem + ".sqd");
  const std::string control = "\x01MSGID: 1:2/3 1234\x01PID: x\x01"
                              "CHRS: CP437 2";
  // SEEN-BY is stored as given, without a ^A, unlike PID above. In the text each line ends with a
  // carriage return; in the control area the next ^A or the closing zero marks the end.
  const std::string text = "Hello\rSEEN-BY: 2/3\r\x01PATH: 2/3\r";
  EXPECT_EQ(GetU32(sqd, 256 + 20), control.size() + 1) << "ControlLength counts the closing zero";
  // The control lines have 18 + 7 + 14 = 39 characters and a zero, which makes 40; the text has 30
  // and a zero, 31. With the header that is 238 + 40 + 31 = 309.
  EXPECT_EQ(GetU32(sqd, 256 + 16), 238 + control.size() + 1 + text.size() + 1) << "MessageLength";
  // Offset 522 is 256 + 28 + 238, the first byte after the message header. The control area starts
  // there and the text follows directly after its zero.
  EXPECT_EQ(std::string(sqd.begin() + 522, sqd.end()), control + '\0' + text + '\0');
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(text.size() + 1)) << "the text after the control area";
  // A reader gets one run of lines with the control area first. CHRS was put last but comes before
  // "Hello", while the trailing lines keep their place after the text.
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"\x01MSGID: 1:2/3 1234", false},
                                                                         {"\x01PID: x", false},
                                                                         {"\001CHRS: CP437 2", false},
                                                                         {"Hello", false},
                                                                         {"SEEN-BY: 2/3", false},
                                                                         {"\x01PATH: 2/3", false}}));
}

}  // namespace
