// What a save puts on disk, checked against bytes laid out by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "jam_test_base.h"
#include "msgbase/jam/jam_records.h"
#include "support/dates.h"
#include "support/text.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using msgbase::jam::JamNameCrc;
using test_helpers::GetU16;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// 9555 days from 1970-01-01 to 1996-02-29 make 825552000 seconds, and 23:59 adds 86340. No zone
// offset is applied, so the date and time texts convert to this value on a machine in any zone.
constexpr std::uint32_t kLeapDayAt2359 = 825638340;  // 1996-02-29 23:59:00

// Taken before and after a save and compared, so that a file left in the process's current folder
// shows up as a difference.
std::vector<std::string> CurrentFolder() { return test_helpers::ListDir(std::filesystem::current_path().string()); }

// The header file opens with a 1024-byte base header. The first message header therefore starts at
// 1024, with 76 fixed bytes and then its subfields, and the offsets below are counted from those
// two starts.
TEST(JamSave, StoresHeaderSubfieldsIndexCountersAndBodyByteForByte) {
  TempDir dir;
  auto base = CreateJam(dir / "net");
  base->NewMessage();
  base->SetFromName("Alice");
  base->SetToName("Bob");
  base->SetSubject("Hi");
  base->SetFromAddress({2, 5020, 1, 0});
  base->SetToAddress({2, 5020, 2, 3});
  base->SetDateText("02-29-96");
  base->SetTimeText("23:59");
  base->MarkPrivate(true);
  base->MarkReturnReceipt(true);  // no JAM bit
  base->SetMailKind(2);
  // The control byte, the word and its colon are not stored: the rest becomes subfield 4, and its
  // CRC goes to offset 16 of the header.
  base->PutKludge("\x01MSGID: 2:5020/1 abcd1234");
  base->PutKludge("\x01PID: Tool 1");
  base->PutString("abc");
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  ASSERT_EQ(base->SaveMessage(), 0);
  EXPECT_EQ(base->CloseBase(), 0);

  EXPECT_EQ(ReadBytes(dir / "net.jdt"), BytesOf("abc\r\n"));  // an open last line ends with CR LF
  // An index record pairs the CRC of the receiver's name with the offset of the message header,
  // here the first place after the base header.
  EXPECT_EQ(ReadBytes(dir / "net.jdx"), IndexRecord(JamNameCrc("Bob"), 1024));
  Bytes jhr = ReadBytes(dir / "net.jhr");
  // An ASSERT rather than an EXPECT, because the reads below index into these bytes and must not
  // run past a short file.
  ASSERT_GE(jhr.size(), 1024u + 76u);
  EXPECT_EQ(GetU32(jhr, 8), 1u);   // ChangeCounter
  EXPECT_EQ(GetU32(jhr, 12), 1u);  // ActiveCount
  EXPECT_EQ(GetU32(jhr, 20), 1u);  // BaseNumber
  const std::size_t h = 1024;
  EXPECT_EQ(Bytes(jhr.begin() + h, jhr.begin() + h + 4), (Bytes{'J', 'A', 'M', 0}));
  EXPECT_EQ(GetU16(jhr, h + 4), 1u);  // Revision
  EXPECT_EQ(GetU16(jhr, h + 6), 0u);
  EXPECT_EQ(GetU32(jhr, h + 12), 0u);  // ReadCount
  EXPECT_EQ(GetU32(jhr, h + 16), JamNameCrc("2:5020/1 abcd1234"));
  // No REPLY line was put, so this CRC field holds all ones instead of the CRC of some text.
  EXPECT_EQ(GetU32(jhr, h + 20), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(jhr, h + 36), kLeapDayAt2359);
  EXPECT_EQ(GetU32(jhr, h + 40), 0u);
  // Local clock seconds: within a day of the UTC ones whatever the zone.
  EXPECT_NEAR(static_cast<double>(GetU32(jhr, h + 44)), before, 15 * 3600.0);
  EXPECT_EQ(GetU32(jhr, h + 48), 1u);
  // 0x4 is the private mark and 0x02000000 comes from mail kind 2. The return receipt marked above
  // adds nothing.
  EXPECT_EQ(GetU32(jhr, h + 52), 0x00000004u | 0x02000000u);
  EXPECT_EQ(GetU32(jhr, h + 56), 0u);
  EXPECT_EQ(GetU32(jhr, h + 60), 0u);  // TextOffset
  EXPECT_EQ(GetU32(jhr, h + 64), 5u);  // TextLength
  EXPECT_EQ(GetU32(jhr, h + 68), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(jhr, h + 72), 0u);
  // The kludges come first, in the order they were put, then receiver, sender, subject,
  // destination and origin. Point 3 is written as ".3", while point 0 is left out of "2:5020/1".
  std::vector<Subfield> expected = {{4, "2:5020/1 abcd1234"}, {7, "Tool 1"},  {3, "Bob"}, {2, "Alice"}, {6, "Hi"},
                                    {1, "2:5020/2.3"},        {0, "2:5020/1"}};
  EXPECT_EQ(SubfieldsAt(jhr, h), expected);
  // Offset 8 holds the length of all subfields together, so the file must end exactly where this
  // one message's subfields do.
  EXPECT_EQ(jhr.size(), h + 76 + GetU32(jhr, h + 8));
}

// A message numbered past the signed range could never be reached again;
// the save is refused and no file changes.
TEST(JamSave, ABaseNumberThatLeavesNoSignedNumberRefusesTheSave) {
  test_helpers::TempDir dir;
  const std::string stem = dir / "full";
  // Both values have the top bit set. 0x80000000 is the smallest such number, one above the
  // largest signed 32-bit value.
  for (std::uint32_t baseNumber : {0x80000000u, 0xE1E1E1FFu}) {
    // With an empty index the first message takes the base number itself, so the very first save
    // already meets the limit.
    WriteBase(stem, BaseHeader(baseNumber, 0), {}, {});
    const Bytes before = test_helpers::ReadBytes(stem + ".jhr");
    auto base = OpenJam(stem);
    EXPECT_EQ(SaveSimple(*base, "A", "B", "lost", "text\r"), 13) << baseNumber;
    // The object goes before the files are compared, so that anything written while it is
    // destroyed would be caught as well.
    base.reset();
    EXPECT_EQ(test_helpers::ReadBytes(stem + ".jhr"), before);
    EXPECT_TRUE(test_helpers::ReadBytes(stem + ".jdx").empty());
    EXPECT_TRUE(test_helpers::ReadBytes(stem + ".jdt").empty());
  }
  // The last number that fits is still given.
  WriteBase(stem, BaseHeader(0x7FFFFFFF, 0), {}, {});
  auto base = OpenJam(stem);
  EXPECT_EQ(SaveSimple(*base, "A", "B", "last", "text\r"), 0);
  EXPECT_EQ(base->GetHighestNumber(), 0x7FFFFFFF);
  // This message would need 0x80000000. The refusal must also work when the number comes from base
  // number plus index length and not from the base number alone.
  EXPECT_EQ(SaveSimple(*base, "A", "B", "past", "text\r"), 13);
  // A walk and a search end at it: there is no number after it to step to.
  base->GoToNumber(0x7FFFFFFF);
  ASSERT_TRUE(base->OnMessage());
  base->GoNext();
  EXPECT_FALSE(base->OnMessage());
  base->FirstAddressedTo("B", "");
  ASSERT_TRUE(base->OnMessage());
  EXPECT_EQ(base->GetNumber(), 0x7FFFFFFF);
  base->NextAddressedTo();
  EXPECT_FALSE(base->OnMessage());
}

TEST(JamSave, SecondMessageFollowsTheFirstInAllThreeFiles) {
  TempDir dir;
  auto base = CreateJam(dir / "two");
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "first\r"), 0);
  // The second header is appended, so the size of the file now is the offset that the second index
  // record must hold.
  const auto firstHeaderEnd = static_cast<std::int32_t>(ReadBytes(dir / "two.jhr").size());
  ASSERT_EQ(SaveSimple(*base, "C", "D", "two", "second\r"), 0);
  EXPECT_EQ(base->GetHighestNumber(), 2);
  EXPECT_EQ(base->CountActive(), 2);
  Bytes jdx = IndexRecord(JamNameCrc("B"), 1024);
  Append(jdx, IndexRecord(JamNameCrc("D"), firstHeaderEnd));
  EXPECT_EQ(ReadBytes(dir / "two.jdx"), jdx);
  EXPECT_EQ(ReadBytes(dir / "two.jdt"), BytesOf("first\rsecond\r"));
  Bytes jhr = ReadBytes(dir / "two.jhr");
  EXPECT_EQ(GetU32(jhr, static_cast<std::size_t>(firstHeaderEnd) + 48), 2u);
  // "first\r" takes bytes 0 to 5 of the text file, so the second text starts at 6, and "second\r"
  // is 7 bytes long.
  EXPECT_EQ(GetU32(jhr, static_cast<std::size_t>(firstHeaderEnd) + 60), 6u);
  EXPECT_EQ(GetU32(jhr, static_cast<std::size_t>(firstHeaderEnd) + 64), 7u);
  // After the save the header still describes the saved message.
  EXPECT_EQ(base->GetNumber(), 2);
  EXPECT_EQ(base->GetTextLength(), 7);
}

TEST(JamSave, KludgeLinesBecomeSubfieldsByTheirFirstWord) {
  TempDir dir;
  auto base = CreateJam(dir / "k");
  base->NewMessage();
  // FMPT and CHRS are written with \001 because F and C are hex digits and would be swallowed by a
  // \x01 before them. The twelve lines give nine subfields: INTL, TOPT and FMPT leave none here.
  // "PID::  Tool  " loses its extra colon and the blanks on both sides.
  for (const char* line :
       {"\x01MSGID: 2:5020/1 abcd", "INTL 2:5020/2 2:5020/1", "\x01TOPT 3", "\001FMPT 7", "\001CHRS: CP866 2  ",
        "\x01PID::  Tool  ", "\x01REPLY:2:1/3 ee", "\x01REPLY: 2:1/2 ff", "\x01REPLYADDR user@example.org",
        "\x01REPLYTO 2:5020/9 UUCP", "\x01PATH: 5020/1 5020/2", "\x01pid: lower case is another word"}) {
    base->PutKludge(line);
  }
  ASSERT_EQ(base->SaveMessage(), 0);
  Bytes jhr = ReadBytes(dir / "k.jhr");
  // A longer first word is another line: REPLYADDR and REPLYTO are kept whole.
  std::vector<Subfield> expected = {{4, "2:5020/1 abcd"},
                                    {2000, "CHRS: CP866 2"},
                                    {7, "Tool"},
                                    {5, "2:1/3 ee"},
                                    {5, "2:1/2 ff"},
                                    {2000, "REPLYADDR user@example.org"},
                                    {2000, "REPLYTO 2:5020/9 UUCP"},
                                    {2002, "5020/1 5020/2"},
                                    {2000, "pid: lower case is another word"}};
  EXPECT_EQ(SubfieldsAt(jhr, 1024), expected);
  EXPECT_EQ(GetU32(jhr, 1024 + 16), JamNameCrc("2:5020/1 abcd"));
  // Both REPLY lines are kept as subfields, but the header has room for one CRC, and the later
  // line supplies it.
  EXPECT_EQ(GetU32(jhr, 1024 + 20), JamNameCrc("2:1/2 ff"));
  EXPECT_TRUE(ReadBytes(dir / "k.jdt").empty());
}

// A wrapped line read just before leaves LineOpen set; the new message has
// no text of its own and must not get a CR LF for it.
TEST(JamSave, ANewMessageAfterAWrappedLineGetsNoTextItWasNotGiven) {
  TempDir dir;
  auto base = CreateJam(dir / "open");
  ASSERT_EQ(SaveSimple(*base, "A", "B", "long line", "abcdefghij\r"), 0);
  base->GoToNumber(1);
  base->ReadHeader();
  base->BeginText();
  // Five of the ten letters are returned and the rest of the line is still to come, which is what
  // sets the wrapped state this test needs.
  ASSERT_EQ(base->NextLine(5), "abcde");
  ASSERT_TRUE(base->LineWasWrapped());
  base->NewMessage();
  base->SetToName("C");
  base->PutKludge("\x01PID: only a control line");
  ASSERT_EQ(base->SaveMessage(), 0);
  // Had the wrapped state carried over, the save would have closed a line that the new message
  // does not have, giving a length of 2.
  EXPECT_EQ(base->GetTextLength(), 0);
  EXPECT_EQ(ReadBytes(dir / "open.jdt"), BytesOf("abcdefghij\r"));
}

TEST(JamSave, NoSubfieldIsDroppedOnACrowdedHeader) {
  TempDir dir;
  auto base = CreateJam(dir / "crowd");
  base->NewMessage();
  base->SetFromName("Sender At The End");
  base->SetToName("Receiver At The End");
  base->SetSubject("Subject at the end");
  base->SetFromAddress({1, 2, 3, 4});
  // Each line holds 209 or 210 characters after the control byte, 8390 in all. The names, the
  // subject and the address are stored behind them, so a header cut short would lose those first.
  for (int i = 0; i < 40; ++i) base->PutKludge("\x01X-LINE " + std::to_string(i) + " " + std::string(200, 'k'));
  base->PutLine("body");
  ASSERT_EQ(base->SaveMessage(), 0);
  Bytes jhr = ReadBytes(dir / "crowd.jhr");
  // 40 kludges plus receiver, sender, subject and origin address. The destination was not set and
  // has no subfield.
  EXPECT_EQ(SubfieldsAt(jhr, 1024).size(), 44u);
  EXPECT_GT(GetU32(jhr, 1024 + 8), 8000u);

  // Reading back checks the other direction: the reader too must get past more than 8000 bytes of
  // kludges to find the names.
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetFromName(), "Sender At The End");
  EXPECT_EQ(base->GetToName(), "Receiver At The End");
  EXPECT_EQ(base->GetSubject(), "Subject at the end");
  msgbase::NodeAddress from;
  base->GetFromAddress(from);
  EXPECT_EQ(from, (msgbase::NodeAddress{1, 2, 3, 4}));
  auto lines = ReadLines(*base, 255);
  ASSERT_EQ(lines.size(), 41u);  // every kludge line survives, the body follows
  EXPECT_EQ(lines[39].first, "\x01X-LINE 39 " + std::string(200, 'k'));
  EXPECT_EQ(lines[40].first, "body");
}

TEST(JamSave, LongBodiesPassThroughTheSpillFileWholeAndLeaveNoFileBehind) {
  constexpr std::size_t kInMemory = msgbase::JamBase::kBodyInMemory;
  // kInMemory and kInMemory + 1 stand on the two sides of the limit for a body held in memory; the
  // largest size goes far beyond it.
  for (std::size_t size :
       {std::size_t{3999}, std::size_t{4001}, std::size_t{10000}, kInMemory, kInMemory + 1, std::size_t{300000}}) {
    TempDir dir;
    auto base = CreateJam(dir / "long");
    const auto folderBefore = CurrentFolder();
    std::string body;
    // The pattern repeats every 251 bytes, so a block written at the wrong place shows: a shift of
    // 4096 bytes, for example, moves the pattern by 80. The value 13 is replaced so that the CR
    // added at the end stays the one line end.
    for (std::size_t i = 0; i < size - 1; ++i) body += static_cast<char>(i % 251 == 13 ? 'x' : i % 251);
    body += '\r';
    ASSERT_EQ(SaveSimple(*base, "A", "B", "long", body), 0) << size;
    EXPECT_EQ(ReadBytes(dir / "long.jdt"), BytesOf(body)) << size;
    EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(size));
    EXPECT_EQ(CurrentFolder(), folderBefore) << "spill file left behind at " << size;
    EXPECT_EQ(test_helpers::ListDir(dir.path()),
              (std::vector<std::string>{"long.jdt", "long.jdx", "long.jhr", "long.jlr"}))
        << "spill file left behind at " << size;
  }
}

// As a service runs it: an unprivileged user whose current folder (often
// "/") is not writable saves into a base folder that it may write. The body
// spills beside the base, not into the current folder.
TEST(JamSave, ALongBodyIsSavedWholeWhenTheCurrentFolderIsNotWritable) {
  TempDir dir;
  const std::string baseFolder = dir / "base", current = dir / "current";
  test_helpers::MakeDirs(baseFolder);
  test_helpers::MakeDirs(current);
  // The child may run as another user, who has to pass through this folder to reach the two inside
  // it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(baseFolder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(current.c_str(), 0555), 0);
  std::string body;
  for (int i = 0; i < 12000; ++i) body += static_cast<char>('a' + i % 26);
  body += '\r';
  // A child process does the saving, because the change of user and of current folder must not
  // reach the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Root is not held back by folder permissions, so the child gives up that identity. The group
    // goes first: after setuid the process would no longer have the right to change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    if (chdir(current.c_str()) != 0) _exit(91);
    const int probe = open("probe", O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (probe >= 0) _exit(92);  // the current folder must really refuse new files
    JamBase base;
    base.SetBasePath(baseFolder + "/long");
    if (base.CreateBase(0, 0) != 0 || base.OpenBase() != 0) _exit(93);
    base.NewMessage();
    base.SetToName("B");
    base.PutString(body);
    // _exit skips destructors, so the child's copy of dir is not destroyed while the parent still
    // needs the folder. The codes 90 to 94 tell the parent which step failed.
    _exit(base.SaveMessage() == 0 && base.CloseBase() == 0 ? 0 : 94);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(baseFolder + "/long.jdt"), BytesOf(body));
  EXPECT_EQ(test_helpers::ListDir(current), std::vector<std::string>{});
  EXPECT_EQ(test_helpers::ListDir(baseFolder),
            (std::vector<std::string>{"long.jdt", "long.jdx", "long.jhr", "long.jlr"}));
}

TEST(JamSave, WrittenTimeComesFromTheDateAndTimeTexts) {
  struct Case {
    const char* date;
    const char* time;
    std::uint32_t seconds;
  };
  // Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s. The value for 2079 is above
  // 2147483647, so the field has to be treated as unsigned.
  const Case cases[] = {
      {"02-29-96", "23:59", kLeapDayAt2359},
      {"01-01-80", "00:00", 315532800u},   // 80 is 1980
      {"01-01-79", "00:00", 3439756800u},  // 79 is 2079
      {"01-01-80", "xx:00", 315532800u},   // a part that is not a number is 0
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto base = CreateJam(dir / "t");
    base->NewMessage();
    base->SetDateText(c.date);
    base->SetTimeText(c.time);
    ASSERT_EQ(base->SaveMessage(), 0);
    EXPECT_EQ(GetU32(ReadBytes(dir / "t.jhr"), 1024 + 36), c.seconds) << c.date << " " << c.time;
  }
}

TEST(JamSave, NewMessageTakesTheClockWithLeadingZerosAndReadingPadsTheHour) {
  TempDir dir;
  auto base = CreateJam(dir / "clock");
  base->NewMessage();
  const std::string date = base->GetDateText(), time = base->GetTimeText();
  ASSERT_EQ(date.size(), 8u);
  ASSERT_EQ(time.size(), 5u);
  EXPECT_EQ(date[2], '-');
  EXPECT_EQ(time[2], ':');
  // A new message writes an early hour as "09", whereas a message read from disk shows it as " 9".
  // The fixed 09:05 below makes that second form visible at any time of day.
  EXPECT_NE(time[0], ' ');
  base->SetDateText("07-04-01");
  base->SetTimeText("09:05");
  ASSERT_EQ(base->SaveMessage(), 0);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetDateText(), "07-04-01");
  EXPECT_EQ(base->GetTimeText(), " 9:05");
}

// Without dates set, the written time is the minute NewMessage saw, as its
// texts would give it; the clock may pass a minute between the two looks.
TEST(JamSave, WithoutDatesSetTheWrittenTimeIsTheMinuteOfNewMessage) {
  TempDir dir;
  auto base = CreateJam(dir / "now");
  // Repeats the loss that the texts bring: the year goes down to two digits and back, and the
  // seconds are not copied. 10:15:42 thus becomes 10:15.
  auto minuteOf = [](std::uint32_t dos) {
    const support::CalendarTime t = support::DosTimeToCalendar(dos);
    support::CalendarTime m;
    m.year = static_cast<std::uint16_t>(t.year % 100 < 80 ? 2000 + t.year % 100 : 1900 + t.year % 100);
    m.month = t.month;
    m.day = t.day;
    m.hour = t.hour;
    m.minute = t.minute;
    return support::CalendarToUnix(m);
  };
  // The two looks at the clock enclose NewMessage. If the minute turns between them, either value
  // may be the stored one.
  const std::uint32_t before = minuteOf(support::CurrentDosTime());
  base->NewMessage();
  const std::uint32_t after = minuteOf(support::CurrentDosTime());
  base->PutString("t\r");
  ASSERT_EQ(base->SaveMessage(), 0);
  const std::uint32_t written = GetU32(ReadBytes(dir / "now.jhr"), 1024 + 36);
  EXPECT_TRUE(written == before || written == after) << written << " not " << before << " or " << after;
  base->GoToNumber(1);
  base->ReadHeader();
  const support::CalendarTime t = support::UnixToCalendar(written);
  EXPECT_EQ(base->GetDateText(), support::FormatCalendar(t, "MM-DD-YY"));
  EXPECT_EQ(base->GetTimeText(), support::FormatCalendar(t, "HH:II"));
}

TEST(JamSave, FileRequestSubjectIsKindElevenAndReadOnlyWhileTheBitIsSet) {
  TempDir dir;
  auto base = CreateJam(dir / "freq");
  base->NewMessage();
  base->SetSubject("FILES.LST");
  base->MarkFileRequest(true);
  ASSERT_EQ(base->SaveMessage(), 0);
  // The file request mark turns the subject into subfield 11 in place of 6. Names left empty give
  // no subfield, so it stands alone.
  EXPECT_EQ(SubfieldsAt(ReadBytes(dir / "freq.jhr"), 1024), (std::vector<Subfield>{{11, "FILES.LST"}}));
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_TRUE(base->HasFileRequest());
  EXPECT_EQ(base->GetSubject(), "FILES.LST");
  // Only the mark changes, and the stored text stays in subfield 11. Without the bit that subfield
  // is not taken as the subject, so the next read finds none.
  base->MarkFileRequest(false);
  base->UpdateHeader();
  // UpdateHeader is called here for its effect, and its outcome is read from LastStatus.
  EXPECT_EQ(base->LastStatus(), 0);
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "");
}

// Each marking operation sets its own bit of the stored header and clears it
// again; the area kind adds its bit at saving, and no bit for a kind above 2.
TEST(JamSave, AttributeBitsAndAreaKindsAsStored) {
  using Mark = void (JamBase::*)(bool);
  using Has = bool (JamBase::*)();
  struct Case {
    const char* name;
    Mark mark;
    Has has;
    std::uint32_t bit;
  };
  const Case cases[] = {
      {"local", &JamBase::MarkLocal, &JamBase::HasLocal, 0x1},
      {"private", &JamBase::MarkPrivate, &JamBase::HasPrivate, 0x4},
      {"received", &JamBase::MarkReceived, &JamBase::HasReceived, 0x8},
      {"sent", &JamBase::MarkSent, &JamBase::HasSent, 0x10},
      {"kill sent", &JamBase::MarkKillSent, &JamBase::HasKillSent, 0x20},
      {"crash", &JamBase::MarkCrash, &JamBase::HasCrash, 0x100},
      {"file request", &JamBase::MarkFileRequest, &JamBase::HasFileRequest, 0x1000},
      {"file attached", &JamBase::MarkFileAttached, &JamBase::HasFileAttached, 0x2000},
      {"receipt request", &JamBase::MarkReceiptRequest, &JamBase::HasReceiptRequest, 0x10000},
      {"confirm request", &JamBase::MarkConfirmRequest, &JamBase::HasConfirmRequest, 0x20000},
  };
  // Indexed by mail kind. The last entry is kind 3, which is above the range and adds no bit.
  const std::uint32_t kindBits[] = {0x00800000, 0x01000000, 0x02000000, 0};
  TempDir dir;
  auto base = CreateJam(dir / "attr");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    base->NewMessage();
    // The kinds go round 0, 1, 2, 3 while every second case is cleared again, so marks and kind
    // bits are checked in combination. Case 1 must store 0x01000000 alone, case 2 must store
    // 0x02000008.
    base->SetMailKind(static_cast<std::uint8_t>(i % 4));
    (base.get()->*c.mark)(true);
    (base.get()->*c.mark)(true);
    // The mark was set twice above, so an implementation that flips the bit would fail here.
    EXPECT_TRUE((base.get()->*c.has)()) << c.name;
    if (i % 2 == 1) {  // marked, then cleared
      (base.get()->*c.mark)(false);
      EXPECT_FALSE((base.get()->*c.has)()) << c.name;
    }
    ASSERT_EQ(base->SaveMessage(), 0) << c.name;
  }
  const Bytes jhr = ReadBytes(dir / "attr.jhr");
  const Bytes jdx = ReadBytes(dir / "attr.jdx");
  ASSERT_EQ(jdx.size(), 8 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::uint32_t want = (i % 2 == 1 ? 0 : cases[i].bit) | kindBits[i % 4];
    // An index record is 8 bytes with the header offset in its second half, and the attributes
    // stand at offset 52 of that header.
    EXPECT_EQ(GetU32(jhr, GetU32(jdx, 8 * i + 4) + 52), want) << cases[i].name;
  }
  // These two have no stored bit, and marking does not change what they answer: the return receipt
  // stays false and echo pending stays true.
  base->MarkReturnReceipt(true);
  EXPECT_FALSE(base->HasReturnReceipt());
  base->MarkEchoPending(false);
  EXPECT_TRUE(base->HasEchoPending());
}

TEST(JamSave, SettersKeepTheirLengths) {
  TempDir dir;
  auto base = CreateJam(dir / "len");
  base->NewMessage();
  base->SetFromName(std::string(80, 'f'));
  base->SetToName(std::string(80, 't'));
  base->SetSubject(std::string(120, 's'));
  // Both texts are cut at the end to the 8 and 5 characters of their formats, so "01-02-0345"
  // keeps "01-02-03" and "12:345" keeps "12:34".
  base->SetDateText("01-02-0345");
  base->SetTimeText("12:345");
  // A value that fills all 16 bits shows that the charge is neither narrowed nor treated as
  // signed.
  base->SetCharge(0xBEEF);
  EXPECT_EQ(base->GetFromName().size(), 65u);
  EXPECT_EQ(base->GetToName().size(), 65u);
  EXPECT_EQ(base->GetSubject().size(), 100u);
  EXPECT_EQ(base->GetDateText(), "01-02-03");
  EXPECT_EQ(base->GetTimeText(), "12:34");
  EXPECT_EQ(base->GetCharge(), 0xBEEF);
  EXPECT_FALSE(base->HasReturnReceipt());
  // The path is cut as well: of 300 characters the first 255 are the most that is kept.
  std::string longPath(300, 'p');
  base->SetBasePath(longPath);
  EXPECT_EQ(base->BasePath().size(), 255u);
}

}  // namespace
