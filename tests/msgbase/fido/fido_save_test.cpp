// What a save puts on disk, checked against bytes laid out by hand, and how
// a save takes its number.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fido_test_base.h"
#include "helpers/fault_sweep.h"
#include "platform/anonymous_file.h"
#include "support/dates.h"
#include "support/text.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using msgbase::NodeAddress;
using test_helpers::GetU16;
using test_helpers::GetU32;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// A listing of the working directory, taken before and after a save so that a file dropped there
// instead of in the base folder shows up as a difference.
std::vector<std::string> CurrentFolder() { return ListDir(std::filesystem::current_path().string()); }

TEST(FidoSave, StoresTheHeaderControlLinesAndBodyByteForByte) {
  TempDir dir;
  const auto currentBefore = CurrentFolder();
  auto base = OpenFido(dir.path());
  base->NewMessage();
  base->SetMailKind(2);
  base->SetFromName("Alice Sender");
  base->SetToName("Bob Receiver");
  base->SetSubject("Net mail");
  base->SetDateText("03-05-95");
  base->SetTimeText("14:30");
  // The four numbers are zone, net, node and point. Zones travel in the INTL line and point 3 in
  // the TOPT line, while net and node go into the header words. The sender's point 0 yields no
  // control line of its own.
  base->SetToAddress({2, 280, 1, 3});
  base->SetFromAddress({2, 280, 2, 0});
  base->SetCharge(9);
  base->SetRepliesTo(7);
  base->SetFirstReply(65535);
  base->MarkPrivate(true);
  base->MarkLocal(true);
  base->MarkConfirmRequest(true);
  // Setting the flag and clearing it again must leave no trace: the attribute word expected at 186
  // has bit 0x0002 clear.
  base->MarkCrash(true);
  base->MarkCrash(false);
  base->PutLine("Hello");
  // The last line has no end on purpose. The save must add no carriage return, only the closing
  // NUL that the expected bytes get below.
  base->PutString("no end");
  const std::uint32_t before = support::CurrentDosTime();
  ASSERT_EQ(base->SaveMessage(), 0);
  EXPECT_EQ(base->GetNumber(), 1);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"1.msg"})) << "N.Msg, the extension in the case of its name";
  EXPECT_EQ(CurrentFolder(), currentBefore);

  // Starting from 190 zeros also pins down what the save must not fill: header bytes without an
  // assignment below have to be zero in the file.
  Bytes expected(190, 0);
  test_helpers::PutCString(expected, 0, "Alice Sender");
  test_helpers::PutCString(expected, 36, "Bob Receiver");
  test_helpers::PutCString(expected, 72, "Net mail");
  // The given text is month-day-year, so "03-05-95" is 5 March. The field holds the day first, two
  // blanks before the time, and seconds of 00.
  test_helpers::PutCString(expected, 144, "05 Mar 95  14:30:00");
  test_helpers::PutU16(expected, 166, 1);
  test_helpers::PutU16(expected, 168, 2);
  test_helpers::PutU16(expected, 170, 9);
  test_helpers::PutU16(expected, 172, 280);
  test_helpers::PutU16(expected, 174, 280);
  // Packed DOS form with the hour from bit 11 and the minute from bit 5: 14:30 gives 28672 + 960 =
  // 29632. The date word is 15 * 512 + 3 * 32 + 5 = 7781.
  test_helpers::PutU16(expected, 176, (14 << 11) | (30 << 5));               // time word
  test_helpers::PutU16(expected, 178, ((1995 - 1980) << 9) | (3 << 5) | 5);  // date word
  test_helpers::PutU16(expected, 184, 7);
  test_helpers::PutU16(expected, 186, 0x0001 | 0x0100 | 0x4000);
  test_helpers::PutU16(expected, 188, 65535);
  const std::string body = "\x01TOPT 3\r\x01INTL 2:280/1 2:280/2\rHello\rno end";
  expected.insert(expected.end(), body.begin(), body.end());
  expected.push_back(0);

  Bytes file = ReadBytes(dir / "1.msg");
  ASSERT_EQ(file.size(), expected.size());
  // The time of storing cannot be known beforehand, so it is checked against the clock and then
  // zeroed in the copy read back. That way one comparison covers all the remaining bytes.
  const std::uint32_t stored = GetU32(file, 180);
  EXPECT_GE(stored, before);
  EXPECT_LE(stored - before, 120u) << "stored now";
  test_helpers::PutU32(file, 180, 0);
  EXPECT_EQ(file, expected);
}

TEST(FidoSave, TheDateTextTakesItsMonthNameAndCenturyFromTheText) {
  struct Case {
    const char* date;
    const char* field;
    std::uint16_t year;  // of the packed date at 176
  };
  // Two-digit years from 80 on belong to 1980 and later, lower ones to 2000 and later. So 79 is
  // stored as 2079 - 1980 = 99 in the year bits and 80 as 0. A month that does not exist becomes
  // three question marks, with day and year kept.
  const Case cases[] = {
      {"13-05-95", "05 ??? 95  ", 1995}, {"12-31-79", "31 Dec 79  ", 2079}, {"01-01-80", "01 Jan 80  ", 1980}};
  TempDir dir;
  auto base = OpenFido(dir.path());
  std::int32_t number = 0;
  for (const Case& c : cases) {
    base->NewMessage();
    base->SetDateText(c.date);
    base->SetTimeText("08:15");
    ASSERT_EQ(base->SaveMessage(), 0);
    // The folder starts empty and each save takes the next number, so the counter follows the file
    // names 1.msg, 2.msg and 3.msg.
    const Bytes file = ReadBytes(dir / (std::to_string(++number) + ".msg"));
    // The 20-byte field is read in two parts: 11 characters of date with both trailing blanks,
    // then 8 of time and the NUL.
    EXPECT_EQ(std::string(file.begin() + 144, file.begin() + 155), c.field) << c.date;
    EXPECT_EQ(std::string(file.begin() + 155, file.begin() + 164), std::string("08:15:00") + '\0');
    // Month 13 has no valid packed date, so only the text field is checked for that case.
    if (std::string(c.date).substr(0, 2) != "13") {
      EXPECT_EQ(GetU16(file, 178) >> 9, c.year - 1980) << c.date;
    }
  }
}

TEST(FidoSave, AMessageWithoutDateTakesTheDateOfNow) {
  TempDir dir;
  auto base = OpenFido(dir.path());
  const std::uint32_t now = support::CurrentDosTime();
  ASSERT_EQ(SaveSimple(*base, "A", "B", "undated", "text\r"), 0);
  auto again = OpenFido(dir.path());
  again->GoToNumber(1);
  again->ReadHeader();
  EXPECT_EQ(again->GetDateText(), support::DosDateText(now));
  // Only the date is compared with the clock. The minute may turn between taking the time and the
  // save, so the time text is merely checked for its hh:mm length.
  EXPECT_EQ(again->GetTimeText().size(), 5u);
  EXPECT_NE(again->GetTimeText(), "19:76");
}

// A new message's date field is made in place: the same bytes as the date
// and time texts of that moment set by hand, the seconds left at 00.
TEST(FidoSave, TheDateFieldOfANewMessageIsTheOneItsTextsWouldWrite) {
  struct Case {
    support::CalendarTime at;
    const char* field;  // 20 bytes, the NUL last
    const char* date;
    const char* time;
  };
  // The cases reach the edges of the packed form: 2107 is 1980 + 127, the last year seven bits
  // hold, and 31 and 63 are the largest values of the five hour bits and six minute bits.
  const Case cases[] = {
      {{2026, 12, 25, 1, 33, 58}, "25 Dec 26  01:33:00", "12-25-26", "01:33"},
      {{1980, 1, 1, 0, 0, 0}, "01 Jan 80  00:00:00", "01-01-80", "00:00"},
      {{2107, 9, 9, 23, 59, 59}, "09 Sep 07  23:59:00", "09-09-07", "23:59"},
      {{1999, 13, 31, 31, 63, 0}, "31 ??? 99  31:63:00", "13-31-99", "31:63"},  // what packed bits can hold
  };
  for (const Case& c : cases) {
    char field[msgbase::fido::kDateFieldSize];
    // Filling the field with a visible character first makes a byte that NewDateField leaves
    // unwritten fail the comparison, the closing NUL included.
    std::memset(field, 'x', sizeof field);
    std::string date, time;
    msgbase::fido::NewDateField(c.at, field, date, time);
    EXPECT_EQ(std::string(field, sizeof field), std::string(c.field) + '\0') << c.date;
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(msgbase::fido::DateFieldText(date), std::string(c.field, msgbase::fido::kDateWords));
  }
  // And in a saved file, within the minute of the save.
  TempDir dir;
  auto base = OpenFido(dir.path());
  std::uint32_t before = 0, after = 0;
  // The save is repeated until the clock shows the same minute before and after it. Shifting by 5
  // drops the two-second units of the packed time, leaving minute, hour and date. Each further
  // pass first removes the message of the pass before.
  do {
    base->RemoveMessage();
    before = support::CurrentDosTime();
    ASSERT_EQ(SaveSimple(*base, "A", "B", "undated", "text\r"), 0);
    after = support::CurrentDosTime();
  } while ((before >> 5) != (after >> 5));
  const std::string text = support::DosTimeText(before).substr(0, 5) + ":00";
  const Bytes file = ReadBytes(dir / (std::to_string(base->GetNumber()) + ".msg"));
  EXPECT_EQ(std::string(file.begin() + 144, file.begin() + 164),
            msgbase::fido::DateFieldText(support::DosDateText(before)) + text + '\0');
}

TEST(FidoSave, ANumberTakenMeanwhileMakesTheSaveReadTheFolderAgain) {
  TempDir dir;
  auto base = OpenFido(dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "1\r"), 0);
  const Bytes theirs = MessageFile({.from = "Other program", .body = "theirs\r"});
  // These files appear behind the open base, whose table still ends at 1. Their upper-case
  // extension differs from the lower-case one of a save, so on a case-sensitive file system the
  // number has to be recognised in either spelling.
  WriteBytes(dir / "2.MSG", theirs);
  WriteBytes(dir / "3.MSG", theirs);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "ours", "2\r"), 0);
  EXPECT_EQ(base->GetNumber(), 4);
  EXPECT_EQ(ReadBytes(dir / "2.MSG"), theirs) << "never replaced";
  EXPECT_EQ(ReadBytes(dir / "3.MSG"), theirs);
  EXPECT_EQ(base->GetHighestNumber(), 4);
  // The count includes both foreign messages, which shows that the folder was read again and not
  // just the next free name tried.
  EXPECT_EQ(base->CountActive(), 4);
}

// The rename found the number taken, and the file was removed before the
// save looked: the same number is tried again and the save goes through.
TEST(FidoSave, ANameInTheWayThatIsGoneWhenLookedAtIsTriedOnceMore) {
  TempDir dir;
  auto base = OpenFido(dir.path());
  // Building is kept apart from saving so that only the file operations of SaveMessage itself are
  // counted and hit by the fault.
  auto build = [&] {
    base->NewMessage();
    base->SetSubject("kept");
    base->PutString("text\r");
  };
  build();
  EXPECT_EQ(base->SaveMessage(), 0);  // the first save after the open arms the watch
  build();
  // An undisturbed save is measured first, to know at which operation the name is given.
  const unsigned operations = test_helpers::FileOperationsOf([&] { EXPECT_EQ(base->SaveMessage(), 0); });
  // Removing the measured message frees number 2, so the save with the fault goes for the same
  // number under the same conditions.
  base->RemoveMessage();
  build();
  platform::ClearFaults();
  // The naming step: a file without a name is closed after it.
  platform::Handle probe = platform::kNoHandle;
  // Whether the folder supports files without a name decides where the naming step lies, so it is
  // tried out. If a save takes 10 operations, the fault goes to the 9th with such files, where a
  // close follows, and to the 10th otherwise.
  const bool anonymous = platform::CreateAnonymousFile(dir.path(), probe) == 0;
  if (anonymous) platform::CloseFile(probe);
  platform::ClearFaults();
  platform::InjectFault(anonymous ? operations - 1 : operations, platform::dos_error::kAccessDenied);
  EXPECT_EQ(base->SaveMessage(), 0);
  // More operations than in the measured save prove that a second attempt was made. Without this
  // check, a fault set at the wrong place would let the test pass unnoticed.
  EXPECT_GT(platform::FileOperationCount(), operations) << "the fault was not met";
  platform::ClearFaults();
  EXPECT_EQ(base->GetNumber(), 2);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"1.msg", "2.msg"}));
}

TEST(FidoSave, ARenameThatFailsLeavesTableAndCurrentMessageAlone) {
  TempDir dir;
  auto base = OpenFido(dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "1\r"), 0);
  // A directory under that name blocks number 2 but is not counted as a message, so the highest
  // number stays 1 while the save cannot get its name.
  std::filesystem::create_directory(dir / "2.MSG");  // in the way, and no message
  EXPECT_NE(SaveSimple(*base, "A", "B", "two", "2\r"), 0);
  EXPECT_EQ(base->GetNumber(), 1);
  EXPECT_EQ(base->GetHighestNumber(), 1);
  EXPECT_EQ(base->CountActive(), 1);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"1.msg", "2.MSG"})) << "no temporary file is left";
}

TEST(FidoSave, NumbersGoUpTo65535AndASaveThereIsRefused) {
  TempDir dir;
  // 40000 does not fit a signed 16-bit number, where it would turn into -25536 and no longer be
  // the highest.
  WriteBytes(dir / "40000.MSG", MessageFile({.subject = "high"}));
  auto base = OpenFido(dir.path());
  EXPECT_EQ(base->GetHighestNumber(), 40000);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "next", "x\r"), 0);
  EXPECT_EQ(base->GetNumber(), 40001);

  WriteBytes(dir / "65535.MSG", MessageFile({.subject = "last"}));
  // A second object is opened because the table of the first was read before 65535.MSG was there.
  auto full = OpenFido(dir.path());
  EXPECT_EQ(full->GetHighestNumber(), 65535);
  full->GoToNumber(65535);
  full->ReadHeader();
  EXPECT_EQ(full->GetSubject(), "last");
  const auto before = ListDir(dir.path());
  // The next number would be 65536, beyond 16 bits. The refusal must leave the folder as it was
  // and 65535 the current message.
  EXPECT_EQ(SaveSimple(*full, "A", "B", "too many", "x\r"), FidoBase::kNoNumberLeft);
  EXPECT_EQ(ListDir(dir.path()), before);
  EXPECT_EQ(full->GetNumber(), 65535);
}

TEST(FidoSave, ASaveWithoutANewMessageOrAfterOneIsRefused) {
  TempDir dir;
  auto base = OpenFido(dir.path());
  EXPECT_EQ(base->SaveMessage(), FidoBase::kNoTempFile);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "1\r"), 0);
  EXPECT_EQ(base->SaveMessage(), FidoBase::kNoTempFile) << "the message was saved already";
  EXPECT_EQ(base->CountActive(), 1);

  FidoBase nowhere;
  // NewMessage cannot make its temporary file in a missing folder. The calls that follow must cope
  // with that, and the save must report it again without making the folder.
  nowhere.SetBasePath(dir / "missing");
  nowhere.NewMessage();
  EXPECT_EQ(nowhere.LastStatus(), FidoBase::kNoTempFile);
  nowhere.SetSubject("lost");
  nowhere.PutChar('x');
  EXPECT_EQ(nowhere.SaveMessage(), FidoBase::kNoTempFile);
  EXPECT_FALSE(test_helpers::Exists(dir / "missing"));
}

TEST(FidoSave, ADiscardedMessageLeavesNoFileBehind) {
  TempDir dir;
  {
    auto base = OpenFido(dir.path());
    base->NewMessage();
    base->PutString("never saved");
    // A second NewMessage drops the first one unsaved, and the end of the block destroys the
    // object with the second still open. The folder is therefore listed only after the block.
    base->NewMessage();
    base->PutString("nor this");
  }
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

}  // namespace

namespace {

// Numbers taken meanwhile are passed up to the last number of the format;
// only when another writer took that one too is the save refused, and then
// nothing is left behind.
TEST(FidoSave, NumbersTakenMeanwhileArePassedUpToTheLastAndOnlyThenIsTheSaveRefused) {
  TempDir dir;
  WriteBytes(dir / "65533.MSG", MessageFile({.subject = "high"}));
  auto base = OpenFido(dir.path());
  const Bytes theirs = MessageFile({.from = "Other program", .body = "theirs\r"});
  WriteBytes(dir / "65534.MSG", theirs);
  // The table ends at 65533, so the save tries 65534, finds it taken and gets 65535.
  ASSERT_EQ(SaveSimple(*base, "A", "B", "ours", "x\r"), 0);
  EXPECT_EQ(base->GetNumber(), 65535);
  base->RemoveMessage();  // the table knows 65534 as the highest again
  ASSERT_EQ(base->GetHighestNumber(), 65534);
  WriteBytes(dir / "65535.MSG", theirs);
  // Here the table still allows 65535 and the loss shows only at the naming, hence kNumberTaken.
  // When the table already holds 65535 at the start, the answer is kNoNumberLeft.
  EXPECT_EQ(SaveSimple(*base, "A", "B", "none left", "x\r"), FidoBase::kNumberTaken);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"65533.MSG", "65534.MSG", "65535.MSG"}));
  EXPECT_EQ(ReadBytes(dir / "65535.MSG"), theirs);
}

// Right after a save the saved message is the current one: changes and
// UpdateHeader reach its file, and RemoveMessage removes it.
TEST(FidoSave, UpdateHeaderAndRemoveMessageRightAfterASaveActOnTheSavedMessage) {
  TempDir dir;
  auto base = OpenFido(dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "first", "1\r"), 0);
  const Bytes saved = ReadBytes(dir / "1.msg");
  base->MarkSent(true);
  base->SetSubject("changed");
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  Bytes expected = saved;
  expected[186] |= 0x08;
  // The NUL is copied along because the field is compared byte for byte: "changed" and its NUL
  // cover the whole of the old "first".
  const std::string subject = std::string("changed") + '\0';
  std::copy(subject.begin(), subject.end(), expected.begin() + 72);
  EXPECT_EQ(ReadBytes(dir / "1.msg"), expected);

  ASSERT_EQ(SaveSimple(*base, "A", "B", "second", "2\r"), 0);
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"1.msg"}));
  EXPECT_EQ(base->GetHighestNumber(), 1);
  EXPECT_EQ(ReadBytes(dir / "1.msg"), expected);
}

}  // namespace
