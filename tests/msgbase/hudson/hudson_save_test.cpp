// What a save puts on disk, checked against bytes laid out by hand; the
// export lists, point control lines, text padding, and the limits of the
// format.
#include <gtest/gtest.h>

#include <filesystem>

#include "hudson_test_base.h"

namespace {

using namespace hudsontest;
using msgbase::HudsonBase;
using msgbase::HudsonModuleSettings;
using test_helpers::Exists;
using test_helpers::GetU16;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
namespace hudson = msgbase::hudson;

// The base starts with one message on board 3, so the new one on board 12 gets place 1 and number
// 2. That keeps place and number apart in the checks below.
TEST(HudsonSave, AppendsTheFourRecordsAndCountsByteForByte) {
  TempDir dir;
  BaseBuilder before;
  before.Add(3, "Old", "earlier", "old text\r");
  WriteBase(dir.path(), before.Done());
  auto base = OpenHudson(12, dir.path());
  base->SetMailKind(1);
  base->NewMessage();
  base->MarkEchoPending(true);
  base->SetFromName("Alice");
  // The field holds 35 characters. The save must cut the name in the header and in the names file
  // alike, or the two records would disagree.
  base->SetToName(std::string(40, 'T'));  // longer than the field
  base->SetSubject("Hi");
  // Date and time are given one digit short; the record must hold them padded as 02-29-96 and
  // 09:30.
  base->SetDateText("2-29-96");
  base->SetTimeText("9:30");
  base->SetFromAddress({2, 5020, 1, 0});
  base->SetToAddress({2, 5020, 2, 0});
  base->MarkPrivate(true);
  base->MarkSent(true);
  // Reply numbers are words on disk: 0x10001 loses its high bit and is stored as 1.
  base->SetRepliesTo(0x10001);
  base->SetCharge(9);
  // PutLine ends the line with a CR of its own, so the text block holds "Hello\r" and the save has
  // no line end to add.
  base->PutLine("Hello");
  ASSERT_EQ(base->SaveMessage(), 0);
  EXPECT_EQ(base->GetPlace(), 1);
  EXPECT_EQ(base->GetNumber(), 2);
  EXPECT_EQ(base->CloseBase(), 0);

  const Files after = ReadBase(dir.path());
  HeaderSpec spec;
  spec.number = 2;
  spec.repliesTo = 1;  // the low 16 bits
  spec.firstBlock = 1;
  spec.blockCount = 1;
  spec.fromZone = 2, spec.fromNet = 5020, spec.fromNode = 1;
  spec.toZone = 2, spec.toNet = 5020, spec.toNode = 2;
  spec.cost = 9;
  spec.messageFlags = 0x08 | 0x20;  // private, echo mail awaiting export
  spec.netFlags = 0x02;
  spec.board = 12;
  spec.time = "09:30", spec.date = "02-29-96";
  spec.to = std::string(35, 'T'), spec.from = "Alice", spec.subject = "Hi";
  // Each expected file is the old one plus one record, so the comparison also fails if a save
  // touches what was there before.
  Bytes headers = before.files.headers;
  Append(headers, HeaderRecord(spec));
  EXPECT_EQ(after.headers, headers);
  Bytes names = before.files.names;
  Append(names, NameEntry(std::string(35, 'T')));
  EXPECT_EQ(after.names, names);
  Bytes index = before.files.index;
  Append(index, IndexRecord(2, 12));
  EXPECT_EQ(after.index, index);
  Bytes text = before.files.text;
  Append(text, TextBlocks("Hello\r"));
  EXPECT_EQ(after.text, text);
  // Lowest number 1, highest 2, two live messages, one each on boards 3 and 12.
  EXPECT_EQ(after.info, InfoRecord(1, 2, 2, {{3, 1}, {12, 1}}));
  // The entry is a word with its low byte first. It names place 1 and not number 2.
  EXPECT_EQ(ReadBytes(dir / "ECHOMAIL.BBS"), (Bytes{1, 0})) << "the header record number";
  EXPECT_FALSE(Exists(dir / "NETMAIL.BBS"));
}

// One combination of mail kind and pending mark, with what the first of two saved messages must
// leave in its header and in the lists.
struct KindCase {
  std::uint8_t kind;
  bool pending;
  std::uint8_t flags;  // messageFlags after the save
  const char* list;    // the export list that gets the entry, or none
};

TEST(HudsonSave, MailKindAndEchoPendingChooseFlagsAndExportList) {
  // 0x40 is the local mark set in each case. Kind 1 adds 0x20 when export is pending. Kind 2 has
  // 0x04 in both cases and adds 0x02 when pending. Kind 0 has no list, so a pending mark leaves no
  // trace in its flags.
  const KindCase cases[] = {
      {0, true, 0x40, nullptr},
      {0, false, 0x40, nullptr},
      {1, true, 0x40 | 0x20, "ECHOMAIL.BBS"},
      {1, false, 0x40, nullptr},
      {2, true, 0x40 | 0x04 | 0x02, "NETMAIL.BBS"},
      {2, false, 0x40 | 0x04, nullptr},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.pending ? " pending" : ""));
    TempDir dir;
    auto base = OpenHudson(1, dir.path());
    base->SetMailKind(c.kind);
    base->NewMessage();
    base->MarkLocal(true);
    base->MarkEchoPending(c.pending);
    // The object reports the mark as it was set, also for kind 0, where the record does not keep
    // it.
    EXPECT_EQ(base->HasEchoPending(), c.pending);
    ASSERT_EQ(base->SaveMessage(), 0);
    // Without a word on export a new message waits for it.
    ASSERT_EQ(SaveSimple(*base, "A", "B", "second", "x"), 0);
    EXPECT_EQ(ReadBytes(dir / "MSGHDR.BBS")[24], c.flags);
    // A header record is 187 bytes long with messageFlags at byte 24, so this is the flags byte of
    // the second message. It was not marked local, so 0x40 is absent.
    EXPECT_EQ(ReadBytes(dir / "MSGHDR.BBS")[187 + 24], c.kind == 0 ? 0x00 : c.kind == 1 ? 0x20 : 0x06);
    for (const char* list : {"ECHOMAIL.BBS", "NETMAIL.BBS"}) {
      // Tells whether this list belongs to the kind. The second message is pending by default and
      // so has an entry in it, even where the first has none.
      const bool listed = std::string(list) == (c.kind == 1 ? "ECHOMAIL.BBS" : "NETMAIL.BBS") && c.kind != 0;
      const bool first = c.list != nullptr && std::string(c.list) == list;
      Bytes expected;
      // Entries are places in the order of saving: 0 for the first message, 1 for the second. For
      // kind 1 without the pending mark, ECHOMAIL.BBS therefore holds 1 alone.
      if (first) expected = {0, 0};
      if (listed) expected.insert(expected.end(), {1, 0});
      EXPECT_EQ(ReadBytes(dir / list), expected) << list;
    }
  }
}

TEST(HudsonSave, ExportListsGoToTheirOwnFolderWhenOneIsSet) {
  TempDir dir, lists;
  // The settings are shared by all the objects in the process, so the folder is set before the
  // base is opened and cleared again below; otherwise later tests would write their lists there.
  HudsonModuleSettings().exportListDir = lists.path();  // without its separator
  auto base = OpenHudson(1, dir.path());
  base->SetMailKind(2);
  for (int i = 0; i < 3; ++i) {
    base->NewMessage();
    // The message at place 1 is left out, which gives the entries 0 and 2: a list skips a place
    // and does not close up.
    base->MarkEchoPending(i != 1);
    ASSERT_EQ(base->SaveMessage(), 0);
  }
  HudsonModuleSettings() = {};
  EXPECT_EQ(ReadBytes(lists / "NETMAIL.BBS"), (Bytes{0, 0, 2, 0}));
  EXPECT_FALSE(Exists(dir / "NETMAIL.BBS"));
}

TEST(HudsonSave, PointsOfNetMailBecomeControlLinesAtTheWritePosition) {
  // Kind 1 runs through the same calls and must store the body alone, since the control lines
  // belong to net mail.
  for (std::uint8_t kind : {1, 2}) {
    TempDir dir;
    auto base = OpenHudson(1, dir.path());
    base->SetMailKind(kind);
    base->NewMessage();
    base->SetFromAddress({2, 5020, 1, 7});
    base->SetToAddress({2, 5020, 2, 3});
    // The address without a point adds nothing, but it does not take back the line that the call
    // before it has already put into the text.
    base->SetToAddress({2, 5020, 2, 0});  // no point: no line
    base->PutString("body");
    ASSERT_EQ(base->SaveMessage(), 0);
    // \001 ends after three octal digits, while \x01 would take the F of FMPT as part of the
    // number. The lines stand in the order of the address calls, and the save adds the CR after
    // "body".
    const std::string expected = kind == 2 ? "\001FMPT 7\r\x01"
                                             "TOPT 3\rbody\r"
                                           : "body\r";
    EXPECT_EQ(ReadBytes(dir / "MSGTXT.BBS"), TextBlocks(expected)) << int{kind};
  }
}

TEST(HudsonSave, NewMessageStartsWithTheBlankTexts) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  base->NewMessage();
  EXPECT_EQ(base->GetFromName(), "* Blank *");
  EXPECT_EQ(base->GetToName(), "* Blank *");
  EXPECT_EQ(base->GetSubject(), "* Blank *");
  EXPECT_EQ(base->GetDateText(), "00-00-00");
  EXPECT_EQ(base->GetTimeText(), "00:00");
  ASSERT_EQ(base->SaveMessage(), 0);
  // An empty body still takes a block, with length 0, and gets no CR from the save.
  EXPECT_EQ(ReadBytes(dir / "MSGTXT.BBS"), Bytes(256, 0)) << "no text: one empty block";
  base->SetDateText("12-31-99");
  EXPECT_EQ(base->GetDateText(), "12-31-99") << "eight characters are kept";
  // Nine characters go in. The first eight are 1231999x; the third and the sixth are then replaced
  // by dashes, which leaves 12-19-9x.
  base->SetDateText("1231999x9");
  EXPECT_EQ(base->GetDateText(), "12-19-9x") << "the first eight, separators forced";
  // The same for the time: the first five characters are 12345, and the colon takes the place of
  // the 3.
  base->SetTimeText("123456");
  EXPECT_EQ(base->GetTimeText(), "12:45");
}

TEST(HudsonSave, BodiesFillWholeBlocksAndAreNotCutAtSixtyFourBlocks) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  // 300 characters and the added CR are 301, which is 255 in the first block and 46 in the second.
  ASSERT_EQ(SaveSimple(*base, "A", "B", "300", std::string(300, 'x')), 0);
  const Bytes text = ReadBytes(dir / "MSGTXT.BBS");
  ASSERT_EQ(text.size(), 512u);
  EXPECT_EQ(text[0], 255);
  EXPECT_EQ(text[256], 46) << "45 characters and the CR the save adds";
  // The length byte is at 256, so character 46 of the block is at 256 + 46.
  EXPECT_EQ(text[256 + 46], '\r');

  std::string big;
  // 64 blocks would hold 16,320 characters. This text needs more than 150 blocks, so a limit at 64
  // would show as a short body.
  for (int i = 0; big.size() < 40000; ++i) big += "line " + std::to_string(i) + "\r";
  ASSERT_EQ(SaveSimple(*base, "A", "B", "big", big), 0);
  // A second object reads the text back, so it comes from the files and not from what the first
  // one still holds.
  auto again = OpenHudson(1, dir.path());
  again->GoToNumber(2);
  again->ReadHeader();
  EXPECT_EQ(again->GetTextLength(), BlockCountOf(big) * 256);
  std::string read;
  again->BeginText();
  while (!again->TextEnded()) read += again->NextChar();
  // The body already ends with a CR, so the save adds none and the text comes back exactly as
  // given.
  EXPECT_EQ(read, big);
  EXPECT_EQ(again->LastStatus(), 0);
}

// A string put at once lays out the same blocks as its characters put one
// by one, across block ends, and leaves the same line end to the save.
TEST(HudsonSave, AStringPutAtOnceIsStoredAsItsCharactersOneByOne) {
  // The cases vary where a piece ends. In the fourth, b is the last character of block one and c
  // the first of block two; in the fifth the block is exactly full before an empty piece comes.
  // Others split a line end over pieces or put \n and 0x8D after a CR.
  const std::vector<std::vector<std::string>> cases = {
      {"no line end"},
      {"ends\r", "\n", "\x8D"},
      {"open", "\r\n"},
      {std::string(254, 'a'), "bc", std::string(255, 'd'), "\r"},
      {std::string(255, 'e'), ""},
      {std::string(1000, 'f') + "\r\n", "tail"},
      {"", "\r", std::string(3000, 'g')},
  };
  for (const auto& pieces : cases) {
    // Each way of writing gets its own base, so both messages are number 1 at place 0 and the
    // files can be compared whole.
    TempDir byChars, byStrings;
    auto one = OpenHudson(1, byChars.path());
    auto all = OpenHudson(1, byStrings.path());
    one->NewMessage();
    all->NewMessage();
    for (const std::string& piece : pieces) {
      for (char ch : piece) one->PutChar(ch);
      all->PutString(piece);
    }
    ASSERT_EQ(one->SaveMessage(), 0);
    ASSERT_EQ(all->SaveMessage(), 0);
    EXPECT_EQ(ReadBytes(byStrings / "MSGTXT.BBS"), ReadBytes(byChars / "MSGTXT.BBS")) << pieces.front().size();
    // The headers can be compared too, block count included, because NewMessage gives fixed blank
    // texts for date and time instead of the clock.
    EXPECT_EQ(ReadBytes(byStrings / "MSGHDR.BBS"), ReadBytes(byChars / "MSGHDR.BBS")) << pieces.front().size();
  }
  // Past the last block a word numbers, nothing more goes in.
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  base->NewMessage();
  // This fills kMaxBlocks blocks to their last character, and the save must answer with an error
  // code.
  base->PutString(std::string(hudson::kMaxBlocks * hudson::kBlockText, 'h'));
  EXPECT_EQ(base->SaveMessage(), hudson::kBaseFull);
}

// Block numbers are words: a text file that cannot take all of a message's
// blocks refuses it whole.
TEST(HudsonSave, ATextFileWithoutRoomForTheBlocksAnswers99AndWritesNothing) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  // The base is closed first, so that the object opened after the resize starts from the new size.
  ASSERT_EQ(base->CloseBase(), 0);
  // Blocks 0 to 65,529 now count as taken. The numbers 65,530 to 65,535 are left, which is room
  // for six.
  std::filesystem::resize_file(dir / "MSGTXT.BBS", 65530ull * 256);  // sparse
  base = OpenHudson(1, dir.path());
  const Files before = ReadBase(dir.path());
  // One character less than seven full blocks; the CR added by the save fills the seventh to the
  // end. One block too many, so not even the first six may be written.
  EXPECT_EQ(SaveSimple(*base, "A", "B", "seven blocks", std::string(7 * 255 - 1, 'y')), hudson::kBaseFull);
  const Files after = ReadBase(dir.path());
  EXPECT_EQ(after.headers, before.headers);
  EXPECT_EQ(after.index, before.index);
  EXPECT_EQ(after.info, before.info);
  EXPECT_EQ(after.text.size(), before.text.size());
  EXPECT_EQ(SaveSimple(*base, "A", "B", "six blocks", std::string(6 * 255 - 1, 'y')), 0) << "the last block is 65,535";
  // The refused save has used up no number, so the message stored after it is number 1.
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "six blocks");
  EXPECT_EQ(std::filesystem::file_size(dir / "MSGTXT.BBS"), 65536ull * 256);
}

// 65,535 marks a removed message in the index, so the last number given
// out is 65,534; past it nothing wraps to 0.
TEST(HudsonSave, TheLastNumbersAreNeverGivenOutOrWrappedToZero) {
  // After 65,534 the next number would be the mark of a removed message, and after 65,535 it would
  // wrap to 0. Both must be refused before a record is written.
  for (std::uint16_t top : {65534, 65535}) {
    TempDir dir;
    BaseBuilder b;
    b.Add(1, "All", "top", "x\r", false, top);
    WriteBase(dir.path(), b.Done());
    auto base = OpenHudson(1, dir.path());
    // Read as a signed word, these would come out as -2 and -1.
    EXPECT_EQ(base->GetHighestNumber(), top) << "unsigned";
    const Files before = ReadBase(dir.path());
    EXPECT_EQ(SaveSimple(*base, "A", "B", "one too many", "x"), hudson::kBaseFull) << top;
    EXPECT_EQ(ReadBase(dir.path()).headers, before.headers);
    EXPECT_EQ(ReadBase(dir.path()).info, before.info);
    EXPECT_EQ(base->GetHighestNumber(), top);
  }
  TempDir dir;
  BaseBuilder b;
  // One below the limit: the next save gets 65,534 and is the last that can succeed.
  b.Add(1, "All", "below", "x\r", false, 65533);
  WriteBase(dir.path(), b.Done());
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "the last", "x"), 0);
  EXPECT_EQ(base->GetNumber(), 65534);
  EXPECT_EQ(LiveNumbers(*OpenHudson(1, dir.path())), (std::vector<std::int32_t>{65533, 65534}));
}

TEST(HudsonSave, ABoardOutsideTheTablesIsRefused) {
  TempDir dir;
  BaseBuilder b;
  b.Add(0, "Zero", "board 0", "x\r");
  b.Add(201, "High", "board 201", "x\r");
  Files f = b.Done();
  // The messages on boards 0 and 201 count towards the totals, but the record is built without a
  // count for any board.
  f.info = InfoRecord(1, 2, 2);
  WriteBase(dir.path(), f);
  for (int board : {0, 201, 255}) {
    SCOPED_TRACE(board);
    auto base = OpenHudson(board, dir.path());
    EXPECT_EQ(SaveSimple(*base, "A", "B", "s", "x"), hudson::kBoardOutOfRange);
    EXPECT_EQ(base->CountActive(), 0);
    // A board outside the tables has no place for a last-read mark: storing is ignored, loading
    // gives 0, and the folder still holds just the five files of the base.
    base->StoreLastRead(0, 5);
    EXPECT_EQ(base->LoadLastRead(0), 0);
    EXPECT_EQ(test_helpers::ListDir(dir.path()).size(), 5u) << "no last-read file";
    // The base holds messages for 0 and 201, so on board 255 there is nothing to stand on or
    // remove.
    if (board == 255) continue;
    base->GoToNumber(1);
    ASSERT_TRUE(base->OnMessage()) << "its messages are read";
    base->ReadHeader();
    // The removal is refused before anything is written, so header and counters stay as they were.
    base->RemoveMessage();
    EXPECT_EQ(base->LastStatus(), hudson::kBoardOutOfRange);
    EXPECT_EQ(ReadBase(dir.path()).headers, f.headers);
    EXPECT_EQ(ReadBase(dir.path()).info, f.info);
  }
  // The table starts at zero and must still be all zero, although messages 1 and 2 exist.
  HudsonBase::BoardTable highs{};
  OpenHudson(1, dir.path())->FindBoardHighs(highs);
  EXPECT_EQ(highs, HudsonBase::BoardTable{}) << "records of such boards are passed over";
}

// Under the lock the three record files must agree: another program may
// have left them unequal since the open.
TEST(HudsonSave, RecordCountsThatDisagreeUnderTheLockAnswer5000) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "x"), 0);
  Bytes headers = ReadBytes(dir / "MSGHDR.BBS");
  // A header record of zeros makes two headers against one index entry and one name. The object
  // was opened before this and must count the files again when it saves.
  Append(headers, Bytes(187, 0));
  test_helpers::WriteBytes(dir / "MSGHDR.BBS", headers);
  const Files before = ReadBase(dir.path());
  EXPECT_EQ(SaveSimple(*base, "A", "B", "two", "x"), hudson::kBaseInconsistent);
  const Files after = ReadBase(dir.path());
  EXPECT_EQ(after.headers, before.headers);
  EXPECT_EQ(after.index, before.index);
  EXPECT_EQ(after.info, before.info);
  // The text is compared as well: a refused save must not leave a body behind.
  EXPECT_EQ(after.text, before.text);
}

// A torn record at the end of a file is written over, so that every file
// holds the new message at the same place.
TEST(HudsonSave, RecordsGoAtThePlaceTheCountsGiveOverATornTail) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "x"), 0);
  Bytes index = ReadBytes(dir / "MSGIDX.BBS");
  // An index record is 3 bytes, so 4 bytes still count as one record. The next one goes to byte 3,
  // over the stray byte; appended at the end of the file it would start at byte 4 and be misread
  // from then on.
  index.push_back(0xEE);
  test_helpers::WriteBytes(dir / "MSGIDX.BBS", index);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "two", "x"), 0);
  Bytes expected = IndexRecord(1, 1);
  Append(expected, IndexRecord(2, 1));
  EXPECT_EQ(ReadBytes(dir / "MSGIDX.BBS"), expected);
  EXPECT_EQ(LiveNumbers(*OpenHudson(1, dir.path())), (std::vector<std::int32_t>{1, 2}));
}

// The counters reach the file within the save even while the caller holds
// the lock, and the caller's lock stays.
TEST(HudsonSave, ASaveInsideTheCallersLockWritesItsCountersAndKeepsTheLock) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  // The save takes part in the lock already held here and must neither wait for it nor release it
  // at its end.
  ASSERT_TRUE(base->LockBase());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "x"), 0);
  // Read from disk while the lock is still held: the word at byte 2 is the highest number, the one
  // at byte 4 the count of live messages.
  EXPECT_EQ(GetU16(ReadBytes(dir / "MSGINFO.BBS"), 2), 1);
  base->GoToNumber(1);
  base->ReadHeader();
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(GetU16(ReadBytes(dir / "MSGINFO.BBS"), 4), 0);
  auto other = OpenHudson(1, dir.path());
  // Changes how a busy lock is retried while the second object is refused. The policy is not tied
  // to an object, so it is reset at the end of the test.
  support::SetRetryPolicy(2, 1);
  EXPECT_FALSE(other->LockBase()) << "still held by the first object";
  EXPECT_TRUE(base->UnlockBase());
  EXPECT_TRUE(other->LockBase());
  EXPECT_TRUE(other->UnlockBase());
  support::ResetRetryPolicy();
}

TEST(HudsonSave, AnUpdateKeepsARemovalMadeSinceTheHeaderWasRead) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "Bob", "one", "x"), 0);
  base->GoToNumber(1);
  // From here on the object holds an image of message 1 as live. The second object removes the
  // message behind its back, and the update below starts from that old image.
  base->ReadHeader();
  auto other = OpenHudson(1, dir.path());
  other->GoToNumber(1);
  other->ReadHeader();
  other->RemoveMessage();
  ASSERT_EQ(other->LastStatus(), 0);
  base->MarkReceived(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  const Bytes headers = ReadBytes(dir / "MSGHDR.BBS");
  EXPECT_EQ(headers[24], 0x01 | 0x10) << "deleted stays, received is added";
  // The other files must keep the removal too. The update may not put back the number, replace "*
  // Deleted *" by "* Received *", or raise the live count from 0.
  EXPECT_EQ(ReadBytes(dir / "MSGIDX.BBS"), IndexRecord(0xFFFF, 1));
  EXPECT_EQ(ReadBytes(dir / "MSGTOIDX.BBS"), NameEntry("* Deleted *"));
  EXPECT_EQ(GetU16(ReadBytes(dir / "MSGINFO.BBS"), 4), 0);
}

TEST(HudsonSave, UpdateAndRemovalWriteOnlyOverTheMessageTheirHeaderCameFrom) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "Bob", "one", "x"), 0);
  ASSERT_EQ(SaveSimple(*base, "A", "Bob", "two", "x"), 0);
  const Files before = ReadBase(dir.path());
  // The object still stands in the same base, but its header image is now a blank one. Written
  // out, it would overwrite a stored message.
  base->NewMessage();  // an image of no stored message
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), msgbase::status::kHeaderNotLoaded);
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), msgbase::status::kHeaderNotLoaded);
  base->GoToNumber(2);
  base->ReadHeader();
  // Moving the place does not load a header. An update now would put message 2 over the record of
  // message 1, so the place of the image is compared with the current one first.
  base->SetPlace(0);  // the image is that of number 2
  base->MarkSent(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), msgbase::status::kHeaderNotLoaded);
  EXPECT_EQ(ReadBase(dir.path()).headers, before.headers);
  EXPECT_EQ(ReadBase(dir.path()).info, before.info);

  base->GoToNumber(2);
  base->ReadHeader();
  base->MarkReceived(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  Bytes names = NameEntry("Bob");
  // Marking a message received also replaces its receiver in the names file. Place 0 keeps "Bob".
  Append(names, NameEntry("* Received *"));
  EXPECT_EQ(ReadBytes(dir / "MSGTOIDX.BBS"), names);
  base->RemoveMessage();
  // The count falls from 2 to 1 at the first call and must not fall to 0 at the second, which
  // still reports success.
  base->RemoveMessage();  // again: the counters stay
  EXPECT_EQ(base->LastStatus(), 0);
  // The highest number stays 2 although message 2 is gone.
  EXPECT_EQ(ReadBytes(dir / "MSGINFO.BBS"), InfoRecord(1, 2, 1, {{1, 1}}));
}

}  // namespace

// Right after a save the saved message is the current one: an update or a
// removal goes to its records, not to those of a message read before.
TEST(HudsonSave, UpdateAndRemovalRightAfterASaveActOnTheSavedMessage) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "first", "x"), 0);
  // Leaves the image of message 1 in the object. If the save did not replace it, the update below
  // would go to place 0.
  base->GoToNumber(1);
  base->ReadHeader();
  ASSERT_EQ(SaveSimple(*base, "A", "B", "second", "y"), 0);
  base->MarkPrivate(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(ReadBytes(dir / "MSGHDR.BBS")[187 + 24], 0x08);
  EXPECT_EQ(ReadBytes(dir / "MSGHDR.BBS")[24], 0x00) << "the first is left alone";
  ASSERT_EQ(SaveSimple(*base, "A", "B", "third", "z"), 0);
  // No header is read in between: the save alone makes the third message the one to be removed.
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2}));
  // Index records are 3 bytes each, so byte 6 is where the number of the third message stands.
  EXPECT_EQ(GetU16(ReadBytes(dir / "MSGIDX.BBS"), 6), 0xFFFF);
}
