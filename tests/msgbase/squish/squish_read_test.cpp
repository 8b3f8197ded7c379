// Bases built byte by byte: what they read back, how numbers and positions
// relate, and control information that other programs keep ahead of the text.
#include <gtest/gtest.h>

#include "squish_test_base.h"

namespace {

using namespace squishtest;
using msgbase::NodeAddress;
using test_helpers::PutU16;
using test_helpers::PutU32;
using test_helpers::TempDir;

// Both files as bytes in memory, so that a test can alter single fields before WriteBase puts them
// on disk. The free frame is not among the offsets.
struct Built {
  Bytes sqd, sqi;
  std::vector<std::uint32_t> offsets;  // of the message frames, in order
};

// Messages 1, 2, 5 and 9 with a free frame of 500 bytes between 2 and 5;
// NextId 501. Each text is "Text of N" CR and a zero byte.
Built FourMessages(std::uint16_t frameHeaderSize = 28) {
  Built b;
  const std::uint32_t ids[] = {1, 2, 5, 9};
  std::vector<Bytes> frames;
  std::uint32_t at = 256;
  std::uint32_t freeAt = 0;
  // The places are worked out before any byte is written, because the base header and each frame
  // header hold offsets of frames that come later. With 28-byte frame headers a message takes 28 +
  // 238 + 10 + 1 = 277 bytes: the messages are at 256, 533, 1338 and 1615, the free frame at 810,
  // and the end is 1892.
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      freeAt = at;
      at += frameHeaderSize + 500;
    }
    b.offsets.push_back(at);
    const std::string text = "Text of " + std::to_string(ids[i]) + "\r";
    at += frameHeaderSize + 238 + static_cast<std::uint32_t>(text.size()) + 1;
  }
  BaseSpec spec;
  // NextId is far above the last id, 9, so the highest number given out and the highest live
  // number differ.
  spec.messageCount = 4, spec.highMessage = 4, spec.nextId = 501;
  spec.firstFrame = b.offsets[0], spec.lastFrame = b.offsets[3];
  spec.firstFree = spec.lastFree = freeAt;
  spec.endOfFrames = at;
  spec.frameHeaderSize = frameHeaderSize;
  b.sqd = BaseHeader(spec);
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      // A free frame has type 1. It is alone in its chain, so both its links are 0 and the base
      // header names it as first and last.
      Bytes free = FrameHeader({0, 0, 500, 0, 0, 1});
      free.resize(frameHeaderSize + 500, 0xEE);
      Append(b.sqd, free);
    }
    const std::string text = "Text of " + std::to_string(ids[i]) + "\r";
    // The length counts the 238 bytes of the message header, the text and its zero byte, but not
    // the frame header.
    const std::uint32_t length = 238 + static_cast<std::uint32_t>(text.size()) + 1;
    // The links follow the messages and pass over the free frame: message 2 points to message 5,
    // with 0 at both ends of the chain.
    Bytes frame = FrameHeader({i < 3 ? b.offsets[static_cast<std::size_t>(i) + 1] : 0,
                               i > 0 ? b.offsets[static_cast<std::size_t>(i) - 1] : 0, length, length, 0, 0});
    // With a size of 32 the same header is followed by 4 zero bytes, and the message header must
    // be looked for behind them.
    frame.resize(frameHeaderSize, 0);
    MessageSpec m;
    // Message 1 is private (0x1), local (0x100) and scanned (0x10000). The others are received
    // (0x4) and not scanned, so they are still pending.
    m.attributes = i == 0 ? 0x0001 | 0x0100 | 0x10000 : 0x0004;
    m.from = "Sender " + std::to_string(ids[i]);
    m.to = i == 1 ? "Sysop" : "All";
    m.subject = "Subject " + std::to_string(ids[i]);
    // The year counts from 1980, so 14 is 1994. The time keeps seconds in steps of two, so 30 is
    // stored as 15.
    m.writtenDate = (14 << 9) | (1 << 5) | 5;           // 5 Jan 1994
    m.writtenTime = (13 << 11) | (45 << 5) | (30 / 2);  // 13:45:30
    m.repliesTo = i == 1 ? 1 : 0;
    m.firstReply = i == 0 ? 2 : 0;
    m.ftsDate = "05 Jan 94  13:45:30";
    Bytes header = MessageHeader(m);
    if (i == 0) {
      // Each address is four 16-bit values, zone, net, node and point: the sender's from 148, the
      // recipient's from 156.
      PutU16(header, 148, 2), PutU16(header, 150, 5020), PutU16(header, 152, 100), PutU16(header, 154, 7);
      PutU16(header, 156, 1), PutU16(header, 158, 2), PutU16(header, 160, 3), PutU16(header, 162, 0);
    }
    Append(frame, header);
    Append(frame, BytesOf(text));
    frame.push_back(0);
    Append(b.sqd, frame);
    // The hash belongs to the recipient: 0x7b0a60 for "Sysop", 0x682c for "All". It must agree
    // with the name in the header.
    Append(b.sqi, IndexRecord(b.offsets[static_cast<std::size_t>(i)], ids[i], i == 1 ? 0x7b0a60 : 0x682c));
  }
  return b;
}

TEST(SquishHandBuiltBase, ReadsBackEveryFieldOfItsFirstMessage) {
  TempDir dir;
  Built built = FourMessages();
  WriteBase(dir / "area", built.sqd, built.sqi);
  auto base = OpenSquish(dir / "area");
  EXPECT_EQ(base->GetHighestNumber(), 500) << "NextId - 1, whatever is left";
  EXPECT_EQ(base->CountActive(), 4);
  EXPECT_EQ(base->GetLowestNumber(), 1);
  base->GoToNumber(1);
  base->ReadHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->GetNumber(), 1);
  EXPECT_EQ(base->GetFromName(), "Sender 1");
  EXPECT_EQ(base->GetToName(), "All");
  EXPECT_EQ(base->GetSubject(), "Subject 1");
  EXPECT_EQ(base->GetDateText(), "01-05-94");
  EXPECT_EQ(base->GetTimeText(), "13:45");
  EXPECT_EQ(base->GetFirstReply(), 2);
  NodeAddress from, to;
  base->GetFromAddress(from);
  base->GetToAddress(to);
  EXPECT_EQ(from, (NodeAddress{2, 5020, 100, 7}));
  EXPECT_EQ(to, (NodeAddress{1, 2, 3, 0}));
  EXPECT_TRUE(base->HasPrivate());
  EXPECT_TRUE(base->HasLocal());
  EXPECT_FALSE(base->HasEchoPending()) << "scanned";
  EXPECT_FALSE(base->HasReceived());
  EXPECT_FALSE(base->HasDeleted());
  EXPECT_EQ(base->GetTextLength(), 11) << "the text and its zero byte";
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"Text of 1", false}}));
  EXPECT_TRUE(base->TextEnded());

  base->GoNext();
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 2);
  EXPECT_EQ(base->GetRepliesTo(), 1);
  EXPECT_TRUE(base->HasReceived());
  EXPECT_TRUE(base->HasEchoPending());
}

// Number, ordinal and place are three different things here: the ordinal counts positions from 1,
// while number and place follow the ids in the index. Both ends have a position beyond the
// messages, where the number is -1.
TEST(SquishHandBuiltBase, NumbersPositionsAndOrdinalsFollowTheIndex) {
  TempDir dir;
  Built built = FourMessages();
  WriteBase(dir / "area", built.sqd, built.sqi);
  auto base = OpenSquish(dir / "area");
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 5, 9}));
  // The first message whose number is at least the one asked for.
  for (const auto& [asked, landed] :
       std::vector<std::pair<std::int32_t, std::int32_t>>{{-5, 1}, {0, 1}, {1, 1}, {6, 9}, {9, 9}}) {
    base->GoToNumber(asked);
    EXPECT_EQ(base->GetNumber(), landed) << asked;
  }
  // 3 was removed, so the next live number, 5, is taken. It is third in the index, hence ordinal
  // 3.
  base->GoToNumber(3);
  EXPECT_EQ(base->GetNumber(), 5);
  EXPECT_EQ(base->GetOrdinal(), 3);
  EXPECT_EQ(base->GetPlace(), 5);
  base->GoToNumber(10);
  EXPECT_FALSE(base->OnMessage());
  // With 4 messages the position past the last is 5, and one step back from there lands on message
  // 9 again.
  EXPECT_EQ(base->GetOrdinal(), 5);
  EXPECT_EQ(base->GetNumber(), -1);
  base->GoPrevious();
  EXPECT_EQ(base->GetNumber(), 9);
  base->GoToNumber(1);
  base->GoPrevious();
  EXPECT_EQ(base->GetOrdinal(), 0);
  EXPECT_EQ(base->GetNumber(), -1);
  // Ordinal 0 lies before the first message, and a further step back does not go below it.
  base->GoPrevious();
  EXPECT_EQ(base->GetOrdinal(), 0);
  base->SetPlace(9);
  EXPECT_EQ(base->GetNumber(), 9);
  EXPECT_EQ(base->GetHighestLiveNumber(), 9);
  EXPECT_EQ(base->GetHighestId(), 9u);
}

TEST(SquishHandBuiltBase, OrdinalIsThePositionEvenWhenTheFirstNumberIsHigher) {
  TempDir dir;
  Built built = FourMessages();
  // Records are 12 bytes with the id at offset 4, so the ids become 40 to 43 while the positions
  // stay 1 to 4.
  for (std::size_t i = 0; i < 4; ++i) PutU32(built.sqi, i * 12 + 4, static_cast<std::uint32_t>(40 + i));
  WriteBase(dir / "area", built.sqd, built.sqi);
  auto base = OpenSquish(dir / "area");
  base->GoToNumber(1);
  EXPECT_EQ(base->GetNumber(), 40);
  EXPECT_EQ(base->GetOrdinal(), 1);
}

TEST(SquishHandBuiltBase, FreeFramesAreChosenByTheSmallestLengthAboveTheNeed) {
  // Free frames of 500, 300 and 300 bytes after one message frame.
  struct Case {
    std::uint32_t need;
    int taken;  // which free frame, -1 for a new frame at EndOfFrames
  };
  // A need of 299 takes the first of the two frames of 300. A need of 300 passes both over, as the
  // length must be greater than the need, and takes 500. For 500 no frame is long enough.
  for (const Case& c : {Case{299, 1}, Case{300, 0}, Case{500, -1}}) {
    SCOPED_TRACE(c.need);
    TempDir dir;
    const std::uint32_t lengths[] = {500, 300, 300};
    const std::uint32_t offsets[] = {256, 256 + 28 + 500, 256 + 28 + 500 + 28 + 300};
    const std::uint32_t end = offsets[2] + 28 + 300;
    BaseSpec spec;
    spec.firstFree = offsets[0], spec.lastFree = offsets[2], spec.endOfFrames = end;
    Bytes sqd = BaseHeader(spec);
    for (int i = 0; i < 3; ++i) {
      Bytes frame = FrameHeader({i < 2 ? offsets[i + 1] : 0, i > 0 ? offsets[i - 1] : 0, lengths[i], 0, 0, 1});
      frame.resize(28 + lengths[i], 0);
      Append(sqd, frame);
    }
    WriteBase(dir / "area", sqd, {});
    auto base = OpenSquish(dir / "area");
    // FindFreeFrame unlinks the frame it takes from the chain in the file, so the lock is held
    // around it.
    ASSERT_TRUE(base->LockBase());
    // `length` goes in as the need and comes back as the length of the frame taken, or 0 when the
    // new frame is to be made at EndOfFrames.
    std::uint32_t length = c.need, offset = 0;
    ASSERT_EQ(base->FindFreeFrame(length, offset), 0);
    if (c.taken < 0) {
      EXPECT_EQ(offset, end);
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_EQ(offset, offsets[c.taken]);
      EXPECT_EQ(length, lengths[c.taken]);
    }
    ASSERT_TRUE(base->UnlockBase());
    base->CloseBase();
    // The frames not taken, in their old order: for -1 all three, for 1 the first and the last,
    // which must now be linked to each other.
    std::vector<std::uint32_t> left;
    for (int i = 0; i < 3; ++i) {
      if (i != c.taken) left.push_back(offsets[i]);
    }
    EXPECT_EQ(ReadLayout(dir / "area").freeChain, left) << "the frame taken left the free chain";
    EXPECT_EQ(ReadLayout(dir / "area").fault, "");
  }
}

TEST(SquishHandBuiltBase, TwoBasesWithDifferentFrameHeaderSizesReadSideBySide) {
  TempDir dir;
  Built narrow = FourMessages(28);
  Built wide = FourMessages(32);
  WriteBase(dir / "narrow", narrow.sqd, narrow.sqi);
  WriteBase(dir / "wide", wide.sqd, wide.sqi);
  // Both bases stay open together. If they shared one frame header size, one of them would look
  // for its message headers 4 bytes off.
  auto a = OpenSquish(dir / "narrow");
  auto b = OpenSquish(dir / "wide");
  EXPECT_EQ(a->FrameHeaderSize(), 28);
  EXPECT_EQ(b->FrameHeaderSize(), 32);
  for (auto* base : {a.get(), b.get()}) {
    base->GoToNumber(5);
    base->ReadHeader();
    EXPECT_EQ(base->GetSubject(), "Subject 5");
    EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"Text of 5", false}}));
  }
}

TEST(SquishHandBuiltBase, NameFieldsWithoutAZeroByteAnswerTheirFirst35Characters) {
  TempDir dir;
  Built built = FourMessages();
  // The message header follows the 28 bytes of the frame header. The sender's name is 36 bytes at
  // 4 and the subject 72 bytes at 76; both are filled to the last byte.
  const std::uint32_t header = built.offsets[0] + 28;
  for (std::size_t i = 0; i < 36; ++i) built.sqd[header + 4 + i] = static_cast<std::uint8_t>('a' + i % 26);
  for (std::size_t i = 0; i < 72; ++i) built.sqd[header + 76 + i] = 'S';
  WriteBase(dir / "area", built.sqd, built.sqi);
  auto base = OpenSquish(dir / "area");
  base->GoToNumber(1);
  base->ReadHeader();
  // The last of the 36 bytes is not part of the answer: 26 letters and 9 more, up to "i", make 35.
  // The subject answers all its 72.
  EXPECT_EQ(base->GetFromName(), std::string("abcdefghijklmnopqrstuvwxyzabcdefghi"));
  EXPECT_EQ(base->GetSubject(), std::string(72, 'S'));
}

// A base of one message whose frame holds `control` (control information)
// and `text`, opened with that message's header read.
std::unique_ptr<msgbase::SquishBase> OneMessage(const TempDir& dir, const std::string& control,
                                                const std::string& text) {
  // No zero byte is added after the text, so a test that wants one puts it into `text` or
  // `control` itself.
  const std::uint32_t length = 238 + static_cast<std::uint32_t>(control.size() + text.size());
  BaseSpec spec;
  spec.messageCount = 1, spec.nextId = 2, spec.firstFrame = spec.lastFrame = 256, spec.endOfFrames = 256 + 28 + length;
  Bytes sqd = BaseHeader(spec);
  Append(sqd, FrameHeader({0, 0, length, length, static_cast<std::uint32_t>(control.size()), 0}));
  MessageSpec m;
  m.from = "A", m.to = "B", m.subject = "C";
  Append(sqd, MessageHeader(m));
  Append(sqd, BytesOf(control));
  Append(sqd, BytesOf(text));
  WriteBase(dir / "area", sqd, IndexRecord(256, 1, 0x62));
  auto base = OpenSquish(dir / "area");
  base->GoToNumber(1);
  base->ReadHeader();
  return base;
}

// Control lines that another program joined by ^A ahead of the text, ended
// by a zero byte, come first, each a line of its own.
TEST(SquishHandBuiltBase, ControlInformationOfOtherProgramsIsDeliveredAsControlLines) {
  TempDir dir;
  // The zero byte is added as a char, because one at the end of a literal would be lost when the
  // literal becomes a string.
  const std::string control = std::string("\x01MSGID: 1:2/3 abcd") + "\x01PID: Other 1.0" + '\0';
  const std::string text = "Body line\rSecond";
  auto base = OneMessage(dir, control, text);
  EXPECT_EQ(
      ReadLines(*base),
      (std::vector<std::pair<std::string, bool>>{
          {"\x01MSGID: 1:2/3 abcd", false}, {"\x01PID: Other 1.0", false}, {"Body line", false}, {"Second", true}}));
  base->BeginText();
  EXPECT_EQ(base->NextPlainLine(79), "Body line");
  // The control information is not counted: the length is the 16 characters of the text. "Second"
  // has no CR after it and is therefore reported as wrapped.
  EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(text.size()));
}

// A zero byte ends the text for the lines and for NextChar alike; a read
// position put past it reads on, and one that met the end stays there until
// the text is begun again.
TEST(SquishHandBuiltBase, AZeroByteEndsTheTextUntilTheReadPositionIsPutPastIt) {
  TempDir dir;
  // The length of 20 is given because the literal holds a zero byte, at 7, where the string would
  // otherwise end. "three" starts at 8 and "four" at 14.
  auto base = OneMessage(dir, "", std::string("one\rtwo\0three\rfour\n\r", 20) + '\0');
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"one", false}, {"two", true}}));
  EXPECT_TRUE(base->TextEnded());
  EXPECT_EQ(base->GetTextOffset(), 7) << "on the zero byte";
  base->SetTextOffset(8);
  EXPECT_FALSE(base->TextEnded());
  EXPECT_EQ(base->NextLine(79), "three");
  EXPECT_EQ(base->NextChar(), 'f');
  EXPECT_EQ(base->NextLine(79), "our") << "the line goes on where NextChar left it, its LF dropped";
  EXPECT_TRUE(base->TextEnded());
  EXPECT_EQ(base->NextChar(), '\0');
  // The lines above also met an end, at 7, and setting the position to 8 got past it. After
  // NextChar has met the end, setting the position is not enough, and BeginText is what clears it.
  base->SetTextOffset(0);
  EXPECT_TRUE(base->TextEnded()) << "NextChar met the end";
  EXPECT_EQ(base->NextLine(79), "");
  base->BeginText();
  EXPECT_EQ(base->NextLine(2), "on");
  EXPECT_TRUE(base->LineWasWrapped());
}

// Long texts in frames laid out in another order than the index: read
// whole whatever the next frame's place says, and cut at the end of the file.
TEST(SquishHandBuiltBase, LongTextsReadWholeWhateverTheFramesOrder) {
  TempDir dir;
  const auto textOf = [](int message, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += "Line " + std::to_string(i) + " of message " + std::to_string(message) + " padded out\r";
    return text;
  };
  // File order: message 2 (after 1 in the index, before it here), message 1,
  // message 3 (last, its text cut by the end of the file).
  const std::string texts[] = {textOf(1, 1200), textOf(2, 500), textOf(3, 400)};
  const std::uint32_t lengths[] = {238 + static_cast<std::uint32_t>(texts[0].size()) + 1,
                                   238 + static_cast<std::uint32_t>(texts[1].size()) + 1,
                                   238 + static_cast<std::uint32_t>(texts[2].size()) + 1};
  // Offsets in file order: message 2, then 1, then 3. Each is the one before plus 28 and that
  // frame's length.
  const std::uint32_t at2 = 256, at1 = at2 + 28 + lengths[1], at3 = at1 + 28 + lengths[0];
  const std::size_t kept = texts[2].size() / 2;
  BaseSpec spec;
  spec.messageCount = 3, spec.highMessage = 3, spec.nextId = 4, spec.firstFrame = at1, spec.lastFrame = at3;
  spec.endOfFrames = at3 + 28 + lengths[2];
  Bytes sqd = BaseHeader(spec);
  // Appends at the end of the data, so the calls must come in file order for the offsets to be
  // right. `i` is the message number less one, and the links follow the messages: 1, 2, 3.
  const auto frame = [&](int i, std::uint32_t next, std::uint32_t prev) {
    Append(sqd, FrameHeader({next, prev, lengths[i], lengths[i], 0, 0}));
    MessageSpec m;
    m.from = "From " + std::to_string(i + 1), m.to = "All", m.subject = "S";
    Append(sqd, MessageHeader(m));
    Append(sqd, BytesOf(texts[i]));
    sqd.push_back(0);
  };
  frame(1, at3, at1);
  frame(0, at2, 0);
  frame(2, 0, at2);
  // The cut falls in the middle of the text of message 3. Its headers stay whole and still state
  // the full length, so the reader has to stop at the end of the file.
  sqd.resize(at3 + 28 + 238 + kept);
  Bytes sqi = IndexRecord(at1, 1, 0x62);
  Append(sqi, IndexRecord(at2, 2, 0x62));
  Append(sqi, IndexRecord(at3, 3, 0x62));
  WriteBase(dir / "area", sqd, sqi);
  auto base = OpenSquish(dir / "area");
  base->GoToNumber(1);
  for (int i = 0; i < 3; ++i, base->GoNext()) {
    SCOPED_TRACE(i);
    base->ReadHeader();
    ASSERT_EQ(base->GetFromName(), "From " + std::to_string(i + 1));
    const std::string whole = i < 2 ? texts[i] : texts[i].substr(0, kept);
    std::string read;
    // Putting a CR back after each line that was not wrapped restores the text exactly, wherever
    // lines were wrapped. The cut last line has no CR and gets none.
    for (const auto& [line, wrapped] : ReadLines(*base)) read += line + (wrapped ? "" : "\r");
    EXPECT_EQ(read, whole);
  }
}

TEST(SquishNameHash, FoldsCapitalsAndFoldsHighNibbles) {
  using msgbase::SquishBase;
  EXPECT_EQ(SquishBase::SquishNameHash(""), 0u);
  EXPECT_EQ(SquishBase::SquishNameHash("A"), SquishBase::SquishNameHash("a"));
  // Each character shifts the hash by 4 bits and adds its small letter: 0x61, then 0x610 + 0x6c =
  // 0x67c, then 0x67c0 + 0x6c = 0x682c.
  EXPECT_EQ(SquishBase::SquishNameHash("All"), 0x682cu);
  EXPECT_EQ(SquishBase::SquishNameHash("Sysop"), 0x7b0a60u);
  // Past seven characters the top nibble folds back; the other writer's
  // index holds this hash for this name.
  EXPECT_EQ(SquishBase::SquishNameHash("Recipient 5"), 0x06fcfe35u);
}

}  // namespace
