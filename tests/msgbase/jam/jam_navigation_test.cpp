// Moving over removed messages, the highest live number, the receiver search,
// last-read records and the base-level operations.
#include <gtest/gtest.h>

#include "jam_test_base.h"
#include "msgbase/jam/jam_records.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using msgbase::jam::JamNameCrc;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// Ten messages numbered from `baseNumber`; relative records in `removed` are taken out.
void BuildTen(const std::string& stem, std::uint32_t baseNumber, std::vector<int> removed) {
  Bytes jhr = BaseHeader(baseNumber, static_cast<std::uint32_t>(10 - removed.size()));
  Bytes jdx;
  for (int k = 0; k < 10; ++k) {
    HeaderSpec spec;
    spec.number = baseNumber + static_cast<std::uint32_t>(k);
    spec.subfields = {{3, "User " + std::to_string(k)}};
    const bool gone = std::find(removed.begin(), removed.end(), k) != removed.end();
    if (gone) spec.attributes = 0x80000000;
    Append(jdx, gone ? IndexRecord(0xFFFFFFFF, -1)
                     : IndexRecord(JamNameCrc(spec.subfields[0].data), static_cast<std::int32_t>(jhr.size())));
    Append(jhr, MessageHeader(spec));
  }
  WriteBase(stem, jhr, {}, jdx);
}

TEST(JamNavigation, MovesOverRemovedMessagesBothWays) {
  TempDir dir;
  BuildTen(dir / "nav", 101, {3, 4});
  auto base = OpenJam(dir / "nav");
  EXPECT_EQ(base->GetHighestNumber(), 110);
  // 104 and 105 are removed, so asking for 104 and reading the header ends on 106. The way back
  // from there passes over both again and reaches 103.
  base->GoToNumber(104);
  EXPECT_EQ(base->GetPlace(), 0) << "moving loads no header";
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 106);
  base->GoPrevious();
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 103);
  base->GoToNumber(1);  // below the first number: the first message
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 101);
  // Stepping back from the first message leaves the object on no message at all; it does not stay
  // on 101.
  base->GoPrevious();
  EXPECT_FALSE(base->OnMessage());
  base->GoToNumber(110);
  base->GoNext();
  EXPECT_FALSE(base->OnMessage());
  // From beyond the end, one step back returns to the last message, so running off the end is not
  // final.
  base->GoPrevious();
  base->ReadHeader();
  EXPECT_EQ(base->GetNumber(), 110);
  // The answer is 1 although the first message of this base has number 101.
  EXPECT_EQ(base->GetLowestNumber(), 1);
}

// GoToNumber(n) lands on the first message numbered n or more, from below
// the first number to past the last; GoPrevious from past the last finds
// the last message.
TEST(JamNavigation, GoToNumberLandsOnTheFirstMessageAtOrAboveAndGoPreviousFromPastTheEndOnTheLast) {
  TempDir dir;
  BuildTen(dir / "one", 1, {0, 4});     // 1 and 5 removed
  BuildTen(dir / "hundred", 101, {9});  // 110 removed
  const struct {
    const char* base;
    std::int32_t n;
    std::int32_t lands;  // 0: on no message
  } cases[] = {
      {"one", -5, 2},      {"one", 0, 2},         {"one", 1, 2},       {"one", 5, 6},
      {"one", 10, 10},     {"one", 11, 0},        {"one", 5000, 0},    {"hundred", -5, 101},
      {"hundred", 1, 101}, {"hundred", 109, 109}, {"hundred", 110, 0}, {"hundred", 2147483647, 0},
  };
  for (const auto& c : cases) {
    auto base = OpenJam(dir / c.base);
    base->GoToNumber(c.n);
    ASSERT_EQ(base->OnMessage(), c.lands != 0) << c.base << " " << c.n;
    if (c.lands == 0) {
      base->GoPrevious();
      ASSERT_TRUE(base->OnMessage()) << c.base << " " << c.n;
      base->ReadHeader();
      EXPECT_EQ(base->LastStatus(), 0);
      EXPECT_EQ(base->GetNumber(), std::string(c.base) == "one" ? 10 : 109) << c.base << " " << c.n;
      continue;
    }
    base->ReadHeader();
    EXPECT_EQ(base->LastStatus(), 0);
    EXPECT_EQ(base->GetNumber(), c.lands) << c.base << " " << c.n;
  }
}

TEST(JamNavigation, HighestLiveNumberSkipsRemovedTopMessages) {
  TempDir dir;
  // Positions 8 and 9 are messages 9 and 10, which leaves 8 as the highest live one.
  BuildTen(dir / "top", 1, {8, 9});
  auto base = OpenJam(dir / "top");
  EXPECT_EQ(base->GetHighestLiveNumber(), 8);
  TempDir dir2;
  auto empty = CreateJam(dir2 / "empty");
  EXPECT_EQ(empty->GetHighestNumber(), 0);
  EXPECT_EQ(empty->CountActive(), 0);
  EXPECT_EQ(empty->GetHighestLiveNumber(), 0);
  // With every record removed, the search downwards finds nothing and must answer 0, the same as
  // for an empty base.
  BuildTen(dir2 / "none", 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(OpenJam(dir2 / "none")->GetHighestLiveNumber(), 0);
}

TEST(JamNavigation, RemoveMessageMarksHeaderAndIndexOnceAndNavigationSkipsIt) {
  TempDir dir;
  auto base = CreateJam(dir / "rm");
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(SaveSimple(*base, "A", "B", "s", "t\r"), 0);
  base->GoToNumber(2);
  base->ReadHeader();
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->CountActive(), 2);
  Bytes jdx = ReadBytes(dir / "rm.jdx");
  EXPECT_EQ(Bytes(jdx.begin() + 8, jdx.begin() + 16), IndexRecord(0xFFFFFFFF, -1));
  Bytes jhr = ReadBytes(dir / "rm.jhr");
  EXPECT_EQ(GetU32(jhr, 8), 4u);  // three saves and one removal
  EXPECT_EQ(GetU32(jhr, 12), 2u);
  base->RemoveMessage();  // already marked: nothing changes
  EXPECT_EQ(ReadBytes(dir / "rm.jhr"), jhr);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(OpenJam(dir / "rm")->CountActive(), 2);
}

// A header marked removed that the index still lists: what a removal cut
// short between its two marks leaves. Removing it again finishes the job.
TEST(JamNavigation, RemovingAMarkedHeaderTheIndexStillListsTakesItOutOfTheIndex) {
  TempDir dir;
  BuildTen(dir / "half", 1, {});
  {
    Bytes jhr = ReadBytes(dir / "half.jhr");
    const std::uint32_t third = GetU32(ReadBytes(dir / "half.jdx"), 2 * 8 + 4);
    test_helpers::PutU32(jhr, third + 52, GetU32(jhr, third + 52) | 0x80000000u);
    test_helpers::WriteBytes(dir / "half.jhr", jhr);
  }
  auto base = OpenJam(dir / "half");
  base->GoToNumber(3);
  base->ReadHeader();
  ASSERT_EQ(base->GetNumber(), 3);
  EXPECT_TRUE(base->HasDeleted());
  const Bytes marked = ReadBytes(dir / "half.jhr");
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  const Bytes jdx = ReadBytes(dir / "half.jdx");
  EXPECT_EQ(Bytes(jdx.begin() + 16, jdx.begin() + 24), IndexRecord(0xFFFFFFFF, -1));
  const Bytes jhr = ReadBytes(dir / "half.jhr");
  EXPECT_EQ(GetU32(jhr, 12), 9u);
  EXPECT_EQ(Bytes(jhr.begin() + 1024, jhr.end()), Bytes(marked.begin() + 1024, marked.end()))
      << "the header is already marked";
  base->RemoveMessage();  // now wholly removed: nothing changes
  EXPECT_EQ(ReadBytes(dir / "half.jhr"), jhr);
  EXPECT_EQ(ReadBytes(dir / "half.jdx"), jdx);
  EXPECT_EQ(OpenJam(dir / "half")->CountActive(), 9);
}

TEST(JamNavigation, UpdateHeaderRewritesOnlyTheFixedPart) {
  TempDir dir;
  auto base = CreateJam(dir / "up");
  ASSERT_EQ(SaveSimple(*base, "A", "B", "subject", "t\r"), 0);
  const Bytes before = ReadBytes(dir / "up.jhr");
  base->GoToNumber(1);
  base->ReadHeader();
  base->MarkReceived(true);
  base->SetSubject("not written");
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  Bytes after = ReadBytes(dir / "up.jhr");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(GetU32(after, 1024 + 52), GetU32(before, 1024 + 52) | 0x8u);
  test_helpers::PutU32(after, 1024 + 52, GetU32(before, 1024 + 52));
  EXPECT_EQ(after, before);
}

// The header in memory is written back only over the message it was loaded
// for: not after a move to another one, and not after building a new one.
TEST(JamNavigation, UpdateAndRemoveWriteOnlyTheHeaderLoadedForTheCurrentMessage) {
  TempDir dir;
  const std::string stem = dir / "own";
  auto base = CreateJam(stem);
  for (int i = 1; i <= 2; ++i) ASSERT_EQ(SaveSimple(*base, "A", "B", "s", "t\r"), 0);
  // Both files are kept as they are now, to show later that none of the refused calls wrote to
  // them.
  const Bytes jhr = ReadBytes(stem + ".jhr"), jdx = ReadBytes(stem + ".jdx");

  base->GoToNumber(1);
  base->ReadHeader();
  base->GoNext();  // on 2, header of 1
  // The change is made in memory to the header of message 1. If it were written at the current
  // place, message 2 would be overwritten with it.
  base->MarkReceived(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 100);
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 100);

  // A reply built while standing on 1: its header is not 1's.
  base->GoToNumber(1);
  base->ReadHeader();
  base->NewMessage();
  base->SetToName("A");
  base->PutLine("reply");
  base->SetFirstReply(3);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 100);
  EXPECT_EQ(ReadBytes(stem + ".jhr"), jhr);
  EXPECT_EQ(ReadBytes(stem + ".jdx"), jdx);
  // A refused removal must leave the active count in memory alone too, not just the files.
  EXPECT_EQ(base->CountActive(), 2);

  // Once saved, the header is that of the new message, and may be changed on it.
  ASSERT_EQ(base->SaveMessage(), 0);
  // The header is not read again here, so the update rests on what SaveMessage left in memory.
  base->GoToNumber(3);
  base->MarkSent(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  const Bytes after = ReadBytes(stem + ".jhr");
  // Starts at 1024, since saving changes the counters before that point, and ends where the old
  // file ended.
  EXPECT_EQ(Bytes(after.begin() + 1024, after.begin() + static_cast<long>(jhr.size())),
            Bytes(jhr.begin() + 1024, jhr.end()))
      << "messages 1 and 2 untouched";
  // Message 3 was appended where the old ".jhr" ended, so its fields are found from that size: the
  // attributes at 52 and the number at 48.
  EXPECT_EQ(GetU32(after, jhr.size() + 52) & 0x10u, 0x10u);
  EXPECT_EQ(GetU32(after, jhr.size() + 48), 3u);
}

// Messages 1, 3 and 5 go to the same person in different letter case. Message 3 is already
// received, and message 6 is removed before the search starts.
TEST(JamSearch, FindsTheReceiverWithoutRegardToCaseAndSkipsReceivedMessages) {
  TempDir dir;
  auto base = CreateJam(dir / "find");
  ASSERT_EQ(SaveSimple(*base, "X", "JOHN DOE", "1", "a\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "X", "Someone Else", "2", "b\r"), 0);
  base->NewMessage();
  base->SetToName("John Doe");
  base->MarkReceived(true);
  ASSERT_EQ(base->SaveMessage(), 0);
  ASSERT_EQ(SaveSimple(*base, "X", "Sysop", "4", "c\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "X", "john doe", "5", "d\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "X", "Nobody", "6", "e\r"), 0);
  // A removed message in the way does not end the search.
  base->GoToNumber(6);
  base->ReadHeader();
  base->RemoveMessage();

  std::vector<std::int32_t> found;
  base->FirstAddressedTo("John Doe", "");
  // The found flag has to be tested before the number is used, and NextAddressedTo goes on from
  // the message found last.
  while (base->AddressedToFound()) {
    found.push_back(base->GetNumber());
    base->NextAddressedTo();
  }
  // 1 and 5 match in spite of their case, and 3 is left out because it is received.
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 5}));
  // Either of the two names may match: no message goes to the first, and the second finds message
  // 4 in another letter case.
  base->FirstAddressedTo("nobody here", "SYSOP");
  ASSERT_TRUE(base->AddressedToFound());
  EXPECT_EQ(base->GetNumber(), 4);
  base->NextAddressedTo();
  EXPECT_FALSE(base->AddressedToFound());
}

TEST(JamLastRead, LooksUpStoresAndAppendsRecords) {
  TempDir dir;
  const std::string stem = dir / "lr";
  Bytes jlr;
  for (std::uint32_t i = 0; i < 150; ++i) Append(jlr, LastReadRecord(0, 1000 + i, i, i));
  // Key 7 twice in the first block of 100: the later one counts.
  Append(jlr, LastReadRecord(0, 7, 0, 0));
  test_helpers::PutU32(jlr, 10 * 16 + 4, 7);
  test_helpers::PutU32(jlr, 10 * 16 + 12, 10);
  test_helpers::PutU32(jlr, 40 * 16 + 4, 7);
  test_helpers::PutU32(jlr, 40 * 16 + 12, 40);
  WriteBase(stem, BaseHeader(1, 0), {}, {}, jlr);
  auto base = OpenJam(stem);
  EXPECT_EQ(base->LoadLastRead(7), 40);
  EXPECT_EQ(base->LoadLastRead(1120), 120);  // found in the second block
  EXPECT_EQ(base->LoadLastRead(55), 0);
  EXPECT_EQ(base->LastStatus(), 0);

  base->StoreLastRead(7, 99);
  Bytes after = ReadBytes(stem + ".jlr");
  EXPECT_EQ(GetU32(after, 40 * 16 + 8), 99u);
  EXPECT_EQ(GetU32(after, 40 * 16 + 12), 99u);
  EXPECT_EQ(GetU32(after, 10 * 16 + 12), 10u);
  EXPECT_EQ(base->LoadLastRead(7), 99);

  base->StoreLastRead(0x12345678, 5);
  after = ReadBytes(stem + ".jlr");
  ASSERT_EQ(after.size(), jlr.size() + 16);
  EXPECT_EQ(Bytes(after.end() - 16, after.end()), LastReadRecord(0x12345678, 0x12345678, 5, 5));

  // Bases of other programs often have no last-read file: it holds no
  // record, and the first store makes it.
  std::remove((stem + ".jlr").c_str());
  EXPECT_EQ(base->LoadLastRead(7), 0);
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_FALSE(test_helpers::Exists(stem + ".jlr"));
  base->StoreLastRead(7, 1);
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(ReadBytes(stem + ".jlr"), LastReadRecord(7, 7, 1, 1));
  EXPECT_EQ(base->LoadLastRead(7), 1);
}

TEST(JamBaseFiles, CreateBaseMakesFoldersAndFourFiles) {
  TempDir dir;
  JamBase base;
  base.SetBasePath(dir / "new/dir/area");
  EXPECT_FALSE(base.BaseExists());
  ASSERT_EQ(base.CreateBase(100, 30), 0);
  EXPECT_TRUE(base.BaseExists());
  Bytes jhr = ReadBytes(dir / "new/dir/area.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  Bytes expected = BaseHeader(1, 0);
  test_helpers::PutU32(expected, 4, GetU32(jhr, 4));  // the creation time is the clock's
  EXPECT_EQ(jhr, expected);
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(test_helpers::Exists(dir / ("new/dir/area" + std::string(ext)))) << ext;
    EXPECT_TRUE(ReadBytes(dir / ("new/dir/area" + std::string(ext))).empty()) << ext;
  }
}

TEST(JamBaseFiles, CreateBaseOverAnEmptyBaseRewritesOnlyTheBaseHeader) {
  TempDir dir;
  const std::string stem = dir / "again";
  const Bytes jlr = LastReadRecord(1, 1, 7, 7);
  // The first number is 40 here and must go back to 1, while the last-read record must come
  // through unchanged.
  WriteBase(stem, BaseHeader(40, 0, 9), {}, {}, jlr);
  JamBase again;
  again.SetBasePath(stem);
  ASSERT_EQ(again.CreateBase(0, 0), 0);
  Bytes now = ReadBytes(stem + ".jhr");
  ASSERT_EQ(now.size(), 1024u);
  EXPECT_EQ(GetU32(now, 8), 0u);
  EXPECT_EQ(GetU32(now, 20), 1u);
  EXPECT_EQ(ReadBytes(stem + ".jlr"), jlr);
}

// A new base header over messages would hide them behind counters that say
// "empty" while the index keeps their records.
TEST(JamBaseFiles, CreateBaseOverABaseWithMessagesRefusesAndChangesNoByte) {
  TempDir dir;
  const std::string stem = dir / "again";
  {
    auto base = CreateJam(stem);
    ASSERT_EQ(SaveSimple(*base, "A", "B", "kept", "text\r"), 0);
    // Gives ".jlr" a record too, so that the comparison of the four files would notice if it were
    // emptied.
    base->StoreLastRead(1, 1);
  }
  const std::string headersOnly = dir / "headers";  // message headers, but the index is empty
  // The counter says 0 and the index is empty, so the bytes after the first 1024 are the one sign
  // that a message is there.
  Bytes jhr = BaseHeader(1, 0);
  Append(jhr, MessageHeader(HeaderSpec{.number = 1, .subfields = {}}));
  WriteBase(headersOnly, jhr, {}, {});
  for (const std::string& path : {stem, headersOnly}) {
    SCOPED_TRACE(path);
    std::vector<Bytes> before;
    // Taken before CreateBase is called, so that a refusal which had already emptied or rewritten
    // a file would show.
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) before.push_back(ReadBytes(path + ext));
    JamBase again;
    again.SetBasePath(path);
    EXPECT_EQ(again.CreateBase(0, 0), msgbase::status::kBaseHoldsMessages);
    std::vector<Bytes> after;
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) after.push_back(ReadBytes(path + ext));
    EXPECT_EQ(after, before);
  }
}

// A tosser on Linux is known to store such counts (201,199,092 for a base
// of 500 messages) once a base passes 127 messages.
TEST(JamBaseFiles, CountActiveNeverAnswersMoreThanTheIndexHolds) {
  TempDir dir;
  const std::string stem = dir / "count";
  Bytes jhr = BaseHeader(1, 201199092);
  Bytes jdx;
  for (std::uint32_t number = 1; number <= 4; ++number) {
    Append(jdx, number == 3 ? IndexRecord(0xFFFFFFFF, -1)
                            : IndexRecord(JamNameCrc("all"), static_cast<std::int32_t>(jhr.size())));
    Append(jhr, MessageHeader(HeaderSpec{.number = number, .subfields = {}}));
  }
  WriteBase(stem, jhr, {}, jdx);
  EXPECT_EQ(OpenJam(stem)->CountActive(), 3) << "the live records";
  EXPECT_EQ(ReadBytes(stem + ".jhr"), jhr) << "the stored count stays";

  test_helpers::PutU32(jhr, 12, 4);  // no more than the index holds: believed
  WriteBase(stem, jhr, {}, jdx);
  EXPECT_EQ(OpenJam(stem)->CountActive(), 4);
}

TEST(JamBaseFiles, OpenBaseStatusesAndHighestNumbers) {
  TempDir dir;
  const std::string stem = dir / "open";
  JamBase missing;
  missing.SetBasePath(stem);
  EXPECT_EQ(missing.OpenBase(), 2);

  Bytes header = BaseHeader(101, 0);
  header[0] = 'X';                            // the signature is never tested
  WriteBase(stem, header, {}, Bytes(84, 0));  // ten records and a partial one
  EXPECT_EQ(OpenJam(stem)->GetHighestNumber(), 110);
  test_helpers::PutU32(header, 20, 1);
  WriteBase(stem, header, {}, Bytes(80, 0));
  EXPECT_EQ(OpenJam(stem)->GetHighestNumber(), 10);

  std::remove((stem + ".jdx").c_str());
  JamBase noIndex;
  noIndex.SetBasePath(stem);
  EXPECT_EQ(noIndex.OpenBase(), 2);

  // A short base header beside an index that lists a message is damage.
  WriteBase(stem, Bytes(1000, 0), {}, IndexRecord(0, 1024));
  JamBase shortHeader;
  shortHeader.SetBasePath(stem);
  EXPECT_EQ(shortHeader.OpenBase(), 100);
}

TEST(JamBaseFiles, NestedLocksTouchTheFileOnlyAtTheOutermostLevel) {
  TempDir dir;
  const std::string stem = dir / "lock";
  auto base = CreateJam(stem);
  auto other = OpenJam(stem);
  support::SetRetryPolicy(2, 1);
  ASSERT_TRUE(base->LockBase());
  ASSERT_TRUE(base->LockBase());
  EXPECT_FALSE(other->LockBase()) << "another object of this process is shut out";
  test_helpers::WriteBytes(stem + ".jhr", BaseHeader(1, 77));  // an inner unlock writes nothing
  EXPECT_TRUE(base->UnlockBase());
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), 12), 77u);
  EXPECT_FALSE(other->LockBase());
  EXPECT_TRUE(base->UnlockBase());
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), 12), 0u) << "the outermost unlock writes the memory copy";
  EXPECT_TRUE(other->LockBase());
  EXPECT_TRUE(other->UnlockBase());
  // One unlock too many: the memory copy is not written over what others stored since.
  test_helpers::WriteBytes(stem + ".jhr", BaseHeader(1, 55));
  EXPECT_FALSE(base->UnlockBase());
  EXPECT_EQ(GetU32(ReadBytes(stem + ".jhr"), 12), 55u);
  EXPECT_TRUE(other->LockBase()) << "and the count stays balanced";
  EXPECT_TRUE(other->UnlockBase());
  support::ResetRetryPolicy();
}

}  // namespace
