// A base laid out byte by byte, read back through the object: header
// fields and flags, the walks of one board, bodies over several blocks,
// line wrapping, and the receiver search.
#include <gtest/gtest.h>

#include "hudson_test_base.h"

namespace {

using namespace hudsontest;
using msgbase::NodeAddress;
using test_helpers::TempDir;

using Lines = std::vector<std::pair<std::string, bool>>;

// 553 characters in all: 250 + 1 + 200 + 1 + 100 + 1. At 255 characters to a block that makes
// three blocks: the first ends after four of the b's, and the third holds the last 43 characters.
const std::string kLong = std::string(250, 'a') + " " + std::string(200, 'b') + "\r" + std::string(100, 'c') + "\r";

// Boards 5 and 9 interleaved; number 4 (board 5) is removed.
//   place 0: #1 board 5   place 1: #2 board 9   place 2: #3 board 5 (long)
//   place 3: #4 board 5, removed   place 4: #5 board 9   place 5: #6 board 5
Files TwoBoards() {
  Files f;
  // Puts one record into headers, index and names for each message, so that a message has the same
  // place in all three. The number comes from the spec and not from the place.
  auto add = [&](const HeaderSpec& spec, const std::string& body, bool removed) {
    HeaderSpec s = spec;
    // Blocks are counted from 0, so the size of the text so far divided by 256 is the block the
    // body is about to take. It must be worked out before the body is appended: message 1 gets
    // block 0, message 2 block 1, the long one blocks 2 to 4 and the removed one block 5.
    s.firstBlock = static_cast<std::uint16_t>(f.text.size() / 256);
    s.blockCount = BlockCountOf(body);
    Append(f.headers, HeaderRecord(s));
    // A removal shows in the index and the names, where 0xFFFF and "* Deleted *" stand for the
    // number and the receiver. The header keeps its own number and name, so number 4 can still be
    // read at place 3.
    Append(f.index, IndexRecord(removed ? 0xFFFF : s.number, s.board));
    Append(f.names, NameEntry(removed ? "* Deleted *" : s.to));
    Append(f.text, TextBlocks(body));
  };
  HeaderSpec first;
  first.number = 1;
  first.board = 5;
  first.repliesTo = 0;
  first.firstReply = 3;
  first.toNet = 5020, first.toNode = 2, first.fromNet = 5020, first.fromNode = 1;
  first.toZone = 2, first.fromZone = 2;
  first.cost = 7;
  first.messageFlags = 0x40 | 0x08;  // local, private
  first.netFlags = 0x08 | 0x01;      // crash, kill after sending
  first.time = "23:59", first.date = "02-29-96";
  first.to = "Bob Receiver", first.from = "Alice Sender", first.subject = "First on five";
  add(first, "Hello\rsecond line\r", false);
  HeaderSpec other{.number = 2, .board = 9, .to = "Carol", .from = "Dan", .subject = "On nine"};
  add(other, "nine\r", false);
  HeaderSpec longOne{.number = 3, .repliesTo = 1, .board = 5, .to = "Bob Receiver", .from = "Eve", .subject = "Long"};
  longOne.messageFlags = 0x10;  // received
  // The six bits that the first message leaves clear; its two, 0x08 and 0x01, are clear here. Over
  // the two headers each of the eight bits is therefore seen both set and clear.
  longOne.netFlags = 0x02 | 0x04 | 0x10 | 0x20 | 0x40 | 0x80;
  add(longOne, kLong, false);
  HeaderSpec gone{.number = 4, .board = 5, .to = "Bob Receiver", .subject = "Removed"};
  gone.messageFlags = 0x01;
  add(gone, "gone\r", true);
  add(HeaderSpec{.number = 5, .board = 9, .to = "Bob Receiver", .subject = "Nine again"}, "x\r", false);
  add(HeaderSpec{.number = 6, .board = 5, .to = "BOB RECEIVER", .subject = "Last on five"}, "six\r", false);
  // Lowest number, highest number, live messages, then live messages by board. The removed number
  // 4 counts nowhere: board 5 has 1, 3 and 6, board 9 has 2 and 5.
  f.info = InfoRecord(1, 6, 5, {{5, 3}, {9, 2}});
  return f;
}

std::vector<std::int32_t> Backwards(msgbase::HudsonBase& base) {
  std::vector<std::int32_t> numbers;
  base.GoToNumber(base.GetHighestNumber());
  // The highest number is that of the whole base and may lie on another board. For board 9, number
  // 6 is not its own, so GoToNumber stands on nothing and one step back reaches 5. For board 5 the
  // walk already stands on 6, and an extra step would lose it.
  if (!base.OnMessage()) base.GoPrevious();
  // The cap of 100 turns a walk that never runs off the messages into a wrong list instead of a
  // hang.
  while (base.OnMessage() && numbers.size() < 100) {
    base.ReadHeader();
    numbers.push_back(base.GetNumber());
    base.GoPrevious();
  }
  return numbers;
}

TEST(HudsonRead, HeaderFieldsAndFlagsAreThoseOfTheRecord) {
  TempDir dir;
  WriteBase(dir.path(), TwoBoards());
  auto base = OpenHudson(5, dir.path());
  EXPECT_EQ(base->GetHighestNumber(), 6);
  EXPECT_EQ(base->GetLowestNumber(), 1);
  // The count of the whole base, both boards together; CountActive below answers for board 5
  // alone.
  EXPECT_EQ(base->GetMessageCount(), 5);
  EXPECT_EQ(base->CountActive(), 3);
  base->GoToNumber(1);
  ASSERT_TRUE(base->OnMessage());
  // Places count records from 0, numbers start at 1, so the two must not be mixed up.
  EXPECT_EQ(base->GetPlace(), 0);
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->GetNumber(), 1);
  EXPECT_EQ(base->GetBoardNumber(), 5);
  EXPECT_EQ(base->GetFromName(), "Alice Sender");
  EXPECT_EQ(base->GetToName(), "Bob Receiver");
  EXPECT_EQ(base->GetSubject(), "First on five");
  EXPECT_EQ(base->GetDateText(), "02-29-96");
  EXPECT_EQ(base->GetTimeText(), "23:59");
  EXPECT_EQ(base->GetFirstReply(), 3);
  EXPECT_EQ(base->GetRepliesTo(), 0);
  EXPECT_EQ(base->GetCharge(), 7);
  // The length is that of the blocks and not of the characters: the 18 characters of this body
  // take one block of 256 bytes.
  EXPECT_EQ(base->GetTextLength(), 256);
  NodeAddress from, to;
  base->GetFromAddress(from);
  base->GetToAddress(to);
  // Zone, net, node and point, in that order. HeaderRecord was given no point, so it reads as 0.
  EXPECT_EQ(from, (NodeAddress{2, 5020, 1, 0}));
  EXPECT_EQ(to, (NodeAddress{2, 5020, 2, 0}));
  EXPECT_TRUE(base->HasLocal());
  EXPECT_TRUE(base->HasPrivate());
  EXPECT_TRUE(base->HasCrash());
  EXPECT_TRUE(base->HasKillSent());
  EXPECT_FALSE(base->HasReceived());
  EXPECT_FALSE(base->HasSent());
  EXPECT_FALSE(base->HasDeleted());

  base->GoNext();
  EXPECT_EQ(base->GetPlace(), 2) << "the message of board 9 is passed by";
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 3);
  EXPECT_EQ(base->GetRepliesTo(), 1);
  // 553 characters at 255 to a block need three blocks, hence 768.
  EXPECT_EQ(base->GetTextLength(), 3 * 256);
  EXPECT_TRUE(base->HasReceived());
  EXPECT_FALSE(base->HasLocal());
  EXPECT_FALSE(base->HasCrash());
  EXPECT_TRUE(base->HasSent());
  EXPECT_TRUE(base->HasFileAttached());
  EXPECT_TRUE(base->HasReceiptRequest());
  EXPECT_TRUE(base->HasConfirmRequest());
  EXPECT_TRUE(base->HasReturnReceipt());
  EXPECT_TRUE(base->HasFileRequest());
  EXPECT_FALSE(base->HasKillSent());

  // SetPlace goes straight to a record, whatever its state. GoToNumber and GoNext would pass this
  // one by, since its index entry no longer holds a number.
  base->SetPlace(3);
  base->ReadHeader();
  EXPECT_TRUE(base->HasDeleted()) << "a removed message keeps its records";
  EXPECT_EQ(base->GetNumber(), 4);
}

TEST(HudsonRead, WalksTheMessagesOfItsOwnBoardOnlyBothWays) {
  TempDir dir;
  WriteBase(dir.path(), TwoBoards());
  auto five = OpenHudson(5, dir.path());
  EXPECT_EQ(LiveNumbers(*five), (std::vector<std::int32_t>{1, 3, 6}));
  EXPECT_EQ(Backwards(*five), (std::vector<std::int32_t>{6, 3, 1}));
  // Number 4 is removed and 5 belongs to board 9, so the first one left for board 5 is 6. The step
  // back from there has to pass both again to reach 3.
  five->GoToNumber(4);
  five->ReadHeader();
  EXPECT_EQ(five->GetNumber(), 6) << "the first message of the board at or above 4";
  five->GoPrevious();
  five->ReadHeader();
  EXPECT_EQ(five->GetNumber(), 3);
  // Standing on nothing is still a position: the object remembers where the search ended, and
  // GoPrevious goes back from there to 6.
  five->GoToNumber(7);
  EXPECT_FALSE(five->OnMessage()) << "above every number";
  five->GoPrevious();
  five->ReadHeader();
  EXPECT_EQ(five->GetNumber(), 6) << "the highest below the number asked for";
  EXPECT_EQ(five->GetHighestLiveNumber(), 6);

  auto nine = OpenHudson(9, dir.path());
  EXPECT_EQ(LiveNumbers(*nine), (std::vector<std::int32_t>{2, 5}));
  EXPECT_EQ(Backwards(*nine), (std::vector<std::int32_t>{5, 2}));
  // Number 6 exists, but on board 5. For board 9 that is the same as asking above its last
  // message.
  nine->GoToNumber(6);
  EXPECT_FALSE(nine->OnMessage());
  nine->GoPrevious();
  nine->ReadHeader();
  EXPECT_EQ(nine->GetNumber(), 5) << "not only below the number before the one asked for";
  EXPECT_EQ(nine->GetHighestLiveNumber(), 5) << "the whole base's highest is on board 5";
  EXPECT_EQ(OpenHudson(7, dir.path())->GetHighestLiveNumber(), 0) << "an empty board";
}

TEST(HudsonRead, NumbersOutsideAWordAreOutOfRange) {
  TempDir dir;
  WriteBase(dir.path(), TwoBoards());
  auto base = OpenHudson(5, dir.path());
  // Cut to 16 bits, the first two would be 1 and 3, both live on board 5, and the last would be
  // 0xFFFF, the mark of a removed message in the index. All three must count as above the highest
  // number, so that a step back lands on 6.
  for (std::int32_t number : {65536 + 1, 65536 + 3, 0x7FFFFFFF}) {
    base->GoToNumber(number);
    EXPECT_FALSE(base->OnMessage()) << number << " is not its low 16 bits";
    base->GoPrevious();
    base->ReadHeader();
    EXPECT_EQ(base->GetNumber(), 6) << number;
  }
}

// GoToNumber stands on the first live record of the board whose number is
// at least the one asked for, as a walk from the first record finds it:
// checked for every board and number against that walk over the index
// bytes, in bases of more records than a chunk, numbers dense, with runs
// of removed records, and with the gaps other software leaves (numbers
// far ahead of their places). Numbers are asked in order, backwards and
// scattered, so that the place found last is sometimes a poor guess.
TEST(HudsonRead, GoToNumberFindsWhatAWalkFromTheFirstRecordFinds) {
  // One shape of base. The functions get a place from 0 up; step must return at least 1, so that
  // numbers rise from place to place and 0 stays free to mean a removed record.
  struct Layout {
    const char* what;
    int records;
    std::uint16_t (*step)(int place);  // the gap before the number of a place
    bool (*removed)(int place);
  };
  // "runs removed" drops places 100 to 199, 400 to 499 and 700 to 799 and every seventh place
  // besides. "one big gap" gives 1 to 300 to the first 300 places, then jumps to 2300 at place
  // 300. "small" has numbers 4, 8 and 12, with 8 removed.
  const Layout layouts[] = {
      {"dense", 700, [](int) -> std::uint16_t { return 1; }, [](int) { return false; }},
      {"runs removed", 900, [](int) -> std::uint16_t { return 1; },
       [](int p) { return (p / 100) % 3 == 1 || p % 7 == 0; }},
      {"gaps", 800, [](int p) -> std::uint16_t { return p % 50 == 0  ? 37
                                                        : p % 3 == 0 ? 2
                                                                     : 1; },
       [](int p) { return p % 11 == 0; }},
      {"one big gap", 600, [](int p) -> std::uint16_t { return p == 300 ? 2000 : 1; }, [](int) { return false; }},
      {"small", 3, [](int) -> std::uint16_t { return 4; }, [](int p) { return p == 1; }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    BaseBuilder b;
    std::uint16_t number = 0;
    // The expected index by place: number and board, with number 0 for a removed record.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> live(static_cast<std::size_t>(layout.records));
    for (int p = 0; p < layout.records; ++p) {
      number = static_cast<std::uint16_t>(number + layout.step(p));
      // Evaluated as (p % 3) / 2, which gives 0, 0, 1. Board 3 gets no message, so each search on
      // it below must end on nothing.
      const auto board = static_cast<std::uint8_t>(1 + p % 3 / 2);  // boards 1, 1, 2
      const bool removed = layout.removed(p);
      b.Add(board, "All", "m", "x\r", removed, number);
      live[static_cast<std::size_t>(p)] = {removed ? 0 : number, board};
    }
    TempDir dir;
    WriteBase(dir.path(), b.Done());
    std::vector<std::int32_t> asked;
    // Upwards, each number lies at or near the place found last; downwards, the search must also
    // be able to go back. Both run to two past the highest number, where nothing is found.
    for (std::int32_t n = 0; n <= number + 2; ++n) asked.push_back(n);
    for (std::int32_t n = number + 2; n >= 0; --n) asked.push_back(n);
    // Multiplying by 7919 and taking the remainder scatters the questions over 0 to number + 2,
    // the same range the walk table covers.
    for (std::int32_t i = 0; i <= number; ++i) asked.push_back(static_cast<std::int32_t>((i * 7919L) % (number + 3)));
    // Asking for 1 before each number sends the search back to the start, so the place found last
    // is far off for high numbers.
    for (std::int32_t n = 0; n <= number + 2; ++n) asked.insert(asked.end(), {1, n});
    for (int board : {1, 2, 3}) {
      auto base = OpenHudson(board, dir.path());
      ASSERT_TRUE(base);
      // What a walk from the first record finds, from the last number down.
      // No number is below 1: 0 finds what 1 finds.
      std::vector<std::int32_t> walk(static_cast<std::size_t>(number) + 3, -1);
      // Going from the last place to the first lets an earlier record overwrite what later ones
      // left, so each number ends with the lowest place that answers it. In "small", board 1 has
      // just place 0 with number 4: 0 to 4 get place 0, and 5 to 14 keep -1.
      for (std::size_t p = live.size(); p-- > 0;) {
        if (live[p].first == 0 || live[p].second != board) continue;
        for (std::int32_t n = live[p].first;
             n >= 0 && (walk[static_cast<std::size_t>(n)] < 0 ||
                        walk[static_cast<std::size_t>(n)] > static_cast<std::int32_t>(p));
             --n) {
          walk[static_cast<std::size_t>(n)] = static_cast<std::int32_t>(p);
        }
      }
      for (std::int32_t n : asked) {
        const std::int32_t place = walk[static_cast<std::size_t>(n)];
        base->GoToNumber(n);
        ASSERT_EQ(base->OnMessage(), place >= 0) << "board " << board << ", number " << n;
        // With nothing found there is no current record, so place and header are not looked at.
        if (place < 0) continue;
        ASSERT_EQ(base->GetPlace(), place) << "board " << board << ", number " << n;
        base->ReadHeader();
        ASSERT_EQ(base->GetNumber(), live[static_cast<std::size_t>(place)].first);
      }
    }
  }
}

TEST(HudsonRead, BodiesSpanTheirBlocksAndLinesWrapAtTheLastBlank) {
  TempDir dir;
  WriteBase(dir.path(), TwoBoards());
  auto base = OpenHudson(5, dir.path());
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base), (Lines{{"Hello", false}, {"second line", false}}));
  EXPECT_EQ(base->LastStatus(), 0);
  base->GoToNumber(3);
  base->ReadHeader();
  // 250 a, a blank, 200 b: the block boundary falls inside the b's.
  EXPECT_EQ(
      ReadLines(*base, 255),
      (Lines{{std::string(250, 'a') + " ", true}, {std::string(200, 'b'), false}, {std::string(100, 'c'), false}}));
  EXPECT_EQ(ReadLines(*base, 300), ReadLines(*base, 255)) << "a width above 255 is 255";
  // With no blank among the first 120 characters the line is cut at the width itself, and it still
  // counts as wrapped.
  EXPECT_EQ(ReadLines(*base, 120).front(), std::make_pair(std::string(120, 'a'), true));
  base->BeginText();
  std::string all;
  while (!base->TextEnded()) all += base->NextChar();
  // Reading by characters gives the CRs back as stored, without the length bytes of the three
  // blocks or the padding after the last character.
  EXPECT_EQ(all, kLong);
  EXPECT_EQ(base->NextChar(), '\0');
  EXPECT_TRUE(base->TextEnded());
}

TEST(HudsonRead, NextLineKeepsNulsAndDropsLineFeedsAndSoftEnds) {
  TempDir dir;
  BaseBuilder b;
  // The length 8 is given because the text holds a NUL, at which a plain C string would end. The
  // literal is split after \x8D because c is a hex digit and would be read as part of the escape.
  b.Add(1, "All", "codes",
        std::string("a\0b\n\x8D"
                    "c\rd",
                    8));
  auto base = OpenOnFirst(dir.path(), b.Done());
  // The NUL stays and counts towards the four characters, while the line feed and 0x8D vanish. The
  // last line has no CR, so it is reported as wrapped.
  EXPECT_EQ(ReadLines(*base), (Lines{{std::string("a\0bc", 4), false}, {"d", true}}));
}

TEST(HudsonRead, ThreeWordsWrapOneAtATimeAndTheTextThenEnds) {
  TempDir dir;
  BaseBuilder b;
  b.Add(1, "All", "words", "abcd efgh ijkl");
  auto base = OpenOnFirst(dir.path(), b.Done());
  base->BeginText();
  // Seven characters would reach "abcd ef", so the line goes back to the last blank and keeps it.
  // The next one starts at "efgh ij" and breaks the same way.
  EXPECT_EQ(base->NextLine(7), "abcd ");
  EXPECT_TRUE(base->LineWasWrapped());
  EXPECT_EQ(base->NextLine(7), "efgh ");
  EXPECT_EQ(base->NextLine(7), "ijkl");
  EXPECT_TRUE(base->TextEnded());
  // Asking again past the end gives an empty line and does not start over.
  EXPECT_EQ(base->NextLine(7), "");
  EXPECT_TRUE(base->TextEnded());
  // The read position is a bookmark.
  base->BeginText();
  base->NextLine(7);
  const std::int32_t mark = base->GetTextOffset();
  // The offset holds the block, counted from 1, in the high word and the position within it in the
  // low word. Position 0 is the length byte, so after the five characters of "abcd " the next one
  // is at 6.
  EXPECT_EQ(mark, 1 * 65536 + 6);
  EXPECT_EQ(base->NextLine(7), "efgh ");
  base->SetTextOffset(mark);
  EXPECT_EQ(base->NextLine(7), "efgh ");
  // 0 and 1 name no block, and 65536 names the length byte of block 1. All three are taken as the
  // start of the text.
  for (std::int32_t start : {0, 1, 65536}) {
    base->SetTextOffset(start);
    EXPECT_FALSE(base->TextEnded()) << start;
    EXPECT_EQ(base->NextLine(7), "abcd ") << start << ": the first character, not a length byte";
  }
  base->SetTextOffset(99 * 65536);
  EXPECT_TRUE(base->TextEnded()) << "past the blocks read";
  EXPECT_EQ(base->NextChar(), '\0');
}

// A header that claims more blocks than the text file holds reads what is
// there and says the text came short.
TEST(HudsonRead, AHeaderClaimingMoreBlocksThanTheFileHoldsReadsWhatIsThere) {
  TempDir dir;
  BaseBuilder b;
  b.Add(1, "All", "short", "only this\r");
  Files f = b.Done();
  // Byte 10 of the header is the block count and byte 8 the first block. The text file holds one
  // block, so the claim of 60000 must be cut down to that.
  test_helpers::PutU16(f.headers, 10, 60000);  // blockCount
  auto base = OpenOnFirst(dir.path(), f);
  EXPECT_EQ(ReadLines(*base), (Lines{{"only this", false}}));
  base->BeginText();
  EXPECT_EQ(base->LastStatus(), msgbase::hudson::kTextShort);
  // With the first block itself past the end there is nothing to read: the text has ended as soon
  // as it begins.
  test_helpers::PutU16(f.headers, 8, 5000);  // firstBlock past the end
  auto past = OpenOnFirst(dir.path(), f);
  past->BeginText();
  EXPECT_TRUE(past->TextEnded());
  EXPECT_EQ(past->LastStatus(), msgbase::hudson::kTextShort);
}

// The text size is asked again only for a body past the size last seen;
// what another program cuts or appends between reads is still seen.
TEST(HudsonRead, TextCutOrGrownByAnotherProgramBetweenReadsIsSeen) {
  TempDir dir;
  BaseBuilder b;
  b.Add(1, "All", "one", "first body\r");
  b.Add(1, "All", "two", "second body\r");
  Files f = b.Done();
  auto base = OpenOnFirst(dir.path(), f);
  // Reading the second message first makes the object see a text of two blocks, a size that is out
  // of date after the cut below.
  base->GoToNumber(2);
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base), (Lines{{"second body", false}}));
  const std::string text = dir / "MSGTXT.BBS";
  // Block 0 alone stays. The header of message 2 still points to block 1, which is now past the
  // end.
  Bytes cut(f.text.begin(), f.text.begin() + 256);
  test_helpers::WriteBytes(text, cut);  // only the first message's block is left
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base), (Lines{{"first body", false}}));
  base->GoToNumber(2);
  base->ReadHeader();
  base->BeginText();
  EXPECT_EQ(base->LastStatus(), msgbase::hudson::kTextShort);
  EXPECT_TRUE(base->TextEnded()) << "nothing of the text that was cut";

  // This lays the whole base down again, so both bodies are back, and the save then appends a
  // third block. The reader stays open all the while.
  auto writer = OpenOnFirst(dir.path(), f);
  ASSERT_EQ(SaveSimple(*writer, "Sysop", "All", "three", "third body\r"), 0);
  writer->CloseBase();
  base->GoToNumber(3);
  ASSERT_TRUE(base->OnMessage());
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base), (Lines{{"third body", false}})) << "a body past the size seen asks again";
}

TEST(HudsonRead, LengthBytesPastTheirFieldsAreClamped) {
  TempDir dir;
  BaseBuilder b;
  b.Add(1, "All", "s", "x\r");
  Files f = b.Done();
  // Each of these offsets is the length byte in front of a field: time holds 5 characters, date 8,
  // the two names 35 each and the subject 72. A length taken as it stands would run on into the
  // fields that follow.
  f.headers[27] = 200;   // time
  f.headers[33] = 200;   // date
  f.headers[42] = 255;   // to
  // One more than the field holds, the smallest length that has to be clamped.
  f.headers[78] = 36;    // from
  // The subject is the last field of the 187 byte record, so a longer one would run past the
  // record.
  f.headers[114] = 255;  // subject
  auto base = OpenOnFirst(dir.path(), f);
  EXPECT_EQ(base->GetTimeText().size(), 5u);
  EXPECT_EQ(base->GetDateText().size(), 8u);
  EXPECT_EQ(base->GetToName().size(), 35u);
  EXPECT_EQ(base->GetFromName().size(), 35u);
  EXPECT_EQ(base->GetSubject().size(), 72u);
}

TEST(HudsonRead, FindsTheReceiverOnEveryBoardPassingReceivedAndRemovedMessages) {
  TempDir dir;
  WriteBase(dir.path(), TwoBoards());
  auto base = OpenHudson(5, dir.path());
  std::vector<std::int32_t> found;
  // Blanks around the name and the case of letters do not matter: this also matches "BOB
  // RECEIVER". Message 3 still has its receiver in the names file, so it is the received flag of
  // its header that must keep it out.
  base->FirstAddressedTo("  bob receiver ", "");
  while (base->AddressedToFound() && found.size() < 10) {
    base->ReadHeader();
    found.push_back(base->GetNumber());
    base->NextAddressedTo();
  }
  // 3 is received, 4 removed; 5 lies on board 9.
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 5, 6}));
  base->FirstAddressedTo("", "");
  EXPECT_FALSE(base->AddressedToFound()) << "an empty name matches nothing";
  // This is the text in the names file at the place of message 4. Asking for it by name must not
  // bring the removed message up.
  base->FirstAddressedTo("* deleted *", "");
  EXPECT_FALSE(base->AddressedToFound());
}

// Another Linux program wrote the files in lower case.
TEST(HudsonRead, FilesAreFoundWithoutRegardToCase) {
  TempDir dir;
  WriteBase(dir.path(), TwoBoards(), true);
  auto base = OpenHudson(5, dir.path());
  EXPECT_EQ(base->CheckFiles(), 0);
  EXPECT_EQ(base->CountActive(), 3);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 3, 6}));
  base->GoToNumber(6);
  base->ReadHeader();
  // Update and save must write to the lower case files that are there. Were the names taken as
  // upper case on writing, a second set would appear in the listing below.
  base->MarkSent(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(SaveSimple(*base, "A", "B", "new", "text\r"), 0);
  base->CloseBase();
  EXPECT_EQ(test_helpers::ListDir(dir.path()),
            (std::vector<std::string>{"msghdr.bbs", "msgidx.bbs", "msginfo.bbs", "msgtoidx.bbs", "msgtxt.bbs"}));
  // The word at byte 2 is the highest number, 6 before the save.
  EXPECT_EQ(test_helpers::GetU16(test_helpers::ReadBytes(dir / "msginfo.bbs"), 2), 7);
}

}  // namespace

// Board 1 holds 2, 3 and 5; 1 and 4 are on board 2.
TEST(HudsonRead, GoToNumberLandsOnTheFirstMessageAtOrAboveTheNumberAndGoPreviousComesBack) {
  BaseBuilder b;
  // Without a number given, the builder counts up from 1, so the list reads as the boards of
  // messages 1 to 5.
  for (std::uint8_t board : {2, 1, 1, 2, 1}) b.Add(board, "All", "m", "x\r");
  TempDir dir;
  WriteBase(dir.path(), b.Done());
  auto base = OpenHudson(1, dir.path());
  // Number asked for and number landed on, with 0 for none. Below 1 the search acts as for 1,
  // which is on board 2, so it lands on 2; 4 is on board 2 as well and leads to 5.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{-5, 2}, {0, 2}, {1, 2}, {4, 5}, {5, 5}, {6, 0}, {70000, 0}};
  for (const auto& [asked, lands] : cases) {
    base->GoToNumber(asked);
    ASSERT_EQ(base->OnMessage(), lands != 0) << asked;
    if (lands == 0) {
      base->GoPrevious();
      ASSERT_TRUE(base->OnMessage()) << asked;
      base->ReadHeader();
      EXPECT_EQ(base->GetNumber(), 5) << "GoPrevious after " << asked << " lands on the last";
      continue;
    }
    base->ReadHeader();
    EXPECT_EQ(base->GetNumber(), lands) << asked;
  }
}
