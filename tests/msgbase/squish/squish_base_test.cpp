// The base as a whole: names, creation, opening, the lock and last-read
// numbers; and damaged bases, which give a status and never hang.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dos_file.h"
#include "squish_test_base.h"
#include "support/base_file.h"

namespace {

using namespace squishtest;
using msgbase::SquishBase;
namespace ss = msgbase::squish_status;
using test_helpers::GetU32;
using test_helpers::PutU16;
using test_helpers::PutU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// Only SetBasePath runs on this object, with no CreateBase or OpenBase, so the cases can name
// folders and drives that do not exist on the host.
std::string BasePathOf(const std::string& given) {
  SquishBase base;
  base.SetBasePath(given);
  return base.BasePath();
}

TEST(SquishBasePath, DropsTheExtensionOfTheLastNameAndCompletesThePath) {
  const std::string cwd = platform::CurrentDirectory();
  struct Case {
    std::string given, expected;
  };
  // A relative name gets the current directory in front, and "." and ".." are folded away. Host
  // paths keep their letter case, drive-letter paths become upper case. The dot in the folder
  // "v1.2" stays because just the last name is cut, and ".hidden" stays whole because its only dot
  // is the leading one. "x.y.z" on a drive becomes "X": the cut there is at the first dot.
  const Case cases[] = {
      {"area.sqd", cwd + "/area"},
      {"sub/./x/../Area.SQD", cwd + "/sub/Area"},
      {"/home/sysop/.bbs/msg/area", "/home/sysop/.bbs/msg/area"},
      {"/srv/v1.2/Echo.1", "/srv/v1.2/Echo"},
      {"/srv/mail/.hidden", "/srv/mail/.hidden"},
      {"C:\\MSG\\area.sqd", "C:\\MSG\\AREA"},
      {"c:/msg/../echo/x.y.z", "C:\\ECHO\\X"},
      {"D:\\SQ\\AREA.1", "D:\\SQ\\AREA"},
  };
  for (const Case& c : cases) EXPECT_EQ(BasePathOf(c.given), c.expected) << c.given;
  // 301 characters go in and 255 come out: an overlong path is cut short.
  EXPECT_EQ(BasePathOf("/" + std::string(300, 'p')).size(), 255u);
}

TEST(SquishBaseFiles, ANewBaseIsAHeaderAndTwoEmptyFiles) {
  TempDir dir;
  const std::string stem = dir / "deep/folder/area";
  auto base = CreateSquish(stem);
  EXPECT_EQ(ReadBytes(stem + ".sqd").size(), 256u);
  EXPECT_TRUE(test_helpers::Exists(stem + ".sqi"));
  EXPECT_TRUE(test_helpers::Exists(stem + ".sql"));
  EXPECT_EQ(ReadBytes(stem + ".sqi").size(), 0u);
  EXPECT_EQ(base->GetHighestNumber(), 0);
  EXPECT_EQ(base->CountActive(), 0);
  EXPECT_TRUE(base->BaseExists());
  EXPECT_EQ(base->CreateBase(0, 0), ss::kBaseIsOpen);
  const Bytes sqd = ReadBytes(stem + ".sqd");
  EXPECT_EQ(test_helpers::GetU16(sqd, 0), 256);
  EXPECT_EQ(GetU32(sqd, 20), 1u);
  EXPECT_EQ(GetU32(sqd, 120), 256u);
  EXPECT_EQ(test_helpers::GetU16(sqd, 130), 28);
}

TEST(SquishBaseFiles, TheLimitsComeFromTheBaseHeader) {
  TempDir dir;
  Bytes header(256, 0);
  PutU16(header, 0, 256);    // header length
  PutU32(header, 4, 0);      // MessageCount
  PutU32(header, 12, 7);     // KeepFirst
  PutU32(header, 20, 1);     // NextId
  PutU32(header, 120, 256);  // EndOfFrames
  PutU32(header, 124, 250);  // MaxMessages
  PutU16(header, 128, 30);   // KeepDays
  PutU16(header, 130, 28);   // frame header size
  WriteBytes(dir / "local.sqd", header);
  WriteBytes(dir / "local.sqi", {});
  auto base = OpenSquish(dir / "local");
  ASSERT_TRUE(base);
  const SquishBase::Limits limits = base->GetLimits();
  EXPECT_EQ(limits.maxMessages, 250u);
  EXPECT_EQ(limits.keepFirst, 7u);
  EXPECT_EQ(limits.keepDays, 30u);
}

TEST(SquishBaseFiles, CreateBaseOverAnEmptyBaseKeepsTheOtherFilesButRefusesOverMessages) {
  TempDir dir;
  const std::string stem = dir / "area";
  CreateSquish(stem).reset();
  WriteBytes(stem + ".sql", Bytes(8, 7));
  SquishBase again;
  again.SetBasePath(stem);
  EXPECT_EQ(again.CreateBase(5, 9), 0);
  EXPECT_EQ(ReadBytes(stem + ".sql"), Bytes(8, 7));
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 124), 5u);
  EXPECT_EQ(test_helpers::GetU16(ReadBytes(stem + ".sqd"), 128), 9);

  ASSERT_EQ(again.OpenBase(), 0);
  ASSERT_EQ(SaveSimple(again, "A", "B", "kept", "x\r"), 0);
  again.CloseBase();
  const Bytes sqd = ReadBytes(stem + ".sqd"), sqi = ReadBytes(stem + ".sqi");
  SquishBase other;
  other.SetBasePath(stem);
  EXPECT_EQ(other.CreateBase(0, 0), msgbase::status::kBaseHoldsMessages);
  EXPECT_EQ(ReadBytes(stem + ".sqd"), sqd);
  EXPECT_EQ(ReadBytes(stem + ".sqi"), sqi);
}

TEST(SquishBaseFiles, OpenBaseStatuses) {
  TempDir dir;
  const std::string stem = dir / "area";
  CreateSquish(stem).reset();
  const Bytes good = ReadBytes(stem + ".sqd");
  struct Case {
    const char* what;
    std::uint16_t headerLength, frameHeaderSize;
    std::uint16_t status;
  };
  for (const Case& c : {Case{"stored 0 reads as 256", 0, 28, 0}, Case{"400 is too long", 400, 28, 1001},
                        Case{"200 is too short", 200, 28, 1001}, Case{"frame header of 20", 256, 20, 1001},
                        Case{"frame header 0 reads as 28", 256, 0, 0}}) {
    Bytes sqd = good;
    PutU16(sqd, 0, c.headerLength);
    PutU16(sqd, 130, c.frameHeaderSize);
    WriteBytes(stem + ".sqd", sqd);
    SquishBase base;
    base.SetBasePath(stem);
    EXPECT_EQ(base.OpenBase(), c.status) << c.what;
    if (c.status != 0) {
      EXPECT_FALSE(base.LockBase()) << c.what;
      EXPECT_NE(SaveSimple(base, "A", "B", "no", "x\r"), 0) << c.what;
      EXPECT_EQ(ReadBytes(stem + ".sqd"), sqd) << c.what;
    } else {
      EXPECT_EQ(base.HeaderLength(), 256);
      EXPECT_EQ(base.FrameHeaderSize(), 28);
    }
  }
  // Without its index a base that counts a message does not open; one that
  // holds none is a create cut short (SquishHalfMadeBase).
  Bytes counted = good;
  PutU32(counted, 4, 1);
  WriteBytes(stem + ".sqd", counted);
  ::unlink((stem + ".sqi").c_str());
  SquishBase base;
  base.SetBasePath(stem);
  EXPECT_EQ(base.OpenBase(), 100) << "no index file";
}

TEST(SquishBaseFiles, TheLockIsNotCountedAndExcludesAnotherObject) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto a = CreateSquish(stem);
  auto b = OpenSquish(stem);
  // This setting is not tied to a or b, so it must be put back before the test ends or later tests
  // would run with it.
  support::SetRetryPolicy(2, 1);
  ASSERT_TRUE(a->LockBase());
  // A second LockBase by the holder succeeds but adds no level, which is why the single unlock
  // below is enough to let b in.
  EXPECT_TRUE(a->LockBase());
  EXPECT_FALSE(b->LockBase());
  EXPECT_EQ(SaveSimple(*b, "B", "C", "refused", "x\r"), msgbase::status::kLockedOut);
  EXPECT_TRUE(a->UnlockBase()) << "one unlock gives it up";
  EXPECT_TRUE(b->LockBase());
  EXPECT_TRUE(b->UnlockBase());
  EXPECT_TRUE(b->UnlockBase()) << "without the lock: true, nothing done";
  support::ResetRetryPolicy();
  EXPECT_EQ(SaveSimple(*b, "B", "C", "now", "x\r"), 0);
}

// Under the caller's lock a save into a new frame writes the frame and its
// index record; the base header waits for UnlockBase, so others see the
// batch whole at once. The batch's last frame points on at its own end
// until then.
TEST(SquishBaseFiles, ABatchUnderTheCallersLockIsSeenByOthersAtUnlock) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto a = CreateSquish(stem);
  ASSERT_EQ(SaveSimple(*a, "A", "B", "0", "x\r"), 0);
  const Bytes before = ReadBytes(stem + ".sqd");
  // The first 256 bytes are kept apart because the header must stay the same during the batch,
  // while the frame area behind it grows.
  const Bytes headerBefore(before.begin(), before.begin() + 256);
  ASSERT_TRUE(a->LockBase());
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(SaveSimple(*a, "A", "B", std::to_string(i), "x\r"), 0);
  a->GoToNumber(2);
  EXPECT_EQ(a->GetNumber(), 2) << "under the lock the batch's records stay";
  EXPECT_EQ(a->CountActive(), 4) << "the holder counts its own saves";
  // This object opens while a still holds the lock. It goes by the count in the header, 1,
  // although the index file already has four records.
  auto other = OpenSquish(stem);
  EXPECT_EQ(other->CountActive(), 1);
  EXPECT_EQ(LiveNumbers(*other), (std::vector<std::int32_t>{1}));
  const Bytes sqd = ReadBytes(stem + ".sqd");
  EXPECT_EQ(Bytes(sqd.begin(), sqd.begin() + 256), headerBefore);
  EXPECT_EQ(ReadBytes(stem + ".sqi").size(), 4 * 12u);
  // The frames: the first (before the lock) now linked to the batch's first,
  // each of the batch's pointing at the one after it, the last at its end.
  const std::uint32_t frame = 28 + 238 + 3;
  // A frame takes 28 + 238 + 3 = 269 bytes, so the four start at 256, 525, 794 and 1063. Offset 4
  // holds the next link and offset 8 the previous one. The last next link is 1332, which is also
  // the file size: the place where a further frame would start.
  for (std::uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(GetU32(sqd, 256 + k * frame), 0xAFAE4453u) << k;
    EXPECT_EQ(GetU32(sqd, 256 + k * frame + 4), 256 + (k + 1) * frame) << k;
    EXPECT_EQ(GetU32(sqd, 256 + k * frame + 8), k == 0 ? 0u : 256 + (k - 1) * frame) << k;
  }
  EXPECT_EQ(sqd.size(), 256 + 4 * frame);
  ASSERT_TRUE(a->UnlockBase());
  EXPECT_EQ(ReadLayout(stem).fault, "");
  // UnlockBase must turn the last frame's forward link, 1332 until now, into 0; otherwise the
  // chain would lead past the final message.
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 256 + 3 * frame + 4), 0u) << "the last frame's link ended";
  EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST(SquishLastRead, NumbersPerUserAtFourBytesEach) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto base = CreateSquish(stem);
  Bytes sql(32, 0);
  WriteBytes(stem + ".sql", sql);
  // User 9 has bytes 36 to 39, and 32 bytes hold only users 0 to 7. A number outside the file
  // reads as 0. After the file grows to 40 bytes, the same open object finds the new value.
  EXPECT_EQ(base->LoadLastRead(9), 0) << "past the end of a 32-byte file";
  sql.resize(40, 0);
  PutU32(sql, 36, 1234);
  WriteBytes(stem + ".sql", sql);
  EXPECT_EQ(base->LoadLastRead(9), 1234);
  ::unlink((stem + ".sql").c_str());
  base->StoreLastRead(3, 77);
  // Storing for user 3 creates the missing file with 16 bytes: zeros for users 0 to 2, then 77 at
  // offset 12.
  Bytes expected(16, 0);
  PutU32(expected, 12, 77);
  EXPECT_EQ(ReadBytes(stem + ".sql"), expected);
  base->StoreLastRead(-1, 5);
  // Four times this user number is 8589934588, beyond 32 bits. A wrapped offset would overwrite
  // another user's number.
  base->StoreLastRead(0x7FFFFFFF, 5);
  EXPECT_EQ(ReadBytes(stem + ".sql"), expected) << "no negative or unreachable user is stored";
  EXPECT_EQ(base->LoadLastRead(-1), 0);
  EXPECT_EQ(base->LoadLastRead(0x7FFFFFFF), 0);
}

// ---- damaged bases ----

// Two messages (ids 1 and 2, texts "one" and "two") and a free frame of 300 bytes.
struct Damaged {
  Bytes sqd, sqi;
  // The frames start at 256, 526 and 796 and end at 1124. The 242 bytes are a message header of
  // 238 and four characters of text, so both messages fill their frames exactly. The damage
  // functions use these offsets to aim at single fields.
  std::uint32_t first = 256, second = 256 + 28 + 242, free = 256 + 28 + 242 + 28 + 242;
  std::uint32_t end = 256 + 28 + 242 + 28 + 242 + 28 + 300;
  Damaged() {
    // The header must agree with the frames and index records appended below, so that a case's own
    // change is the only fault in the base. The one free frame is both first and last of its
    // chain.
    BaseSpec spec;
    spec.messageCount = 2, spec.highMessage = 2, spec.nextId = 3;
    spec.firstFrame = first, spec.lastFrame = second, spec.firstFree = spec.lastFree = free, spec.endOfFrames = end;
    sqd = BaseHeader(spec);
    for (int i = 0; i < 2; ++i) {
      // The first message links forward to the second and the second back to the first; 0 ends the
      // chain at both sides.
      Append(sqd, FrameHeader({i == 0 ? second : 0, i == 0 ? 0 : first, 242, 242, 0, 0}));
      MessageSpec m;
      m.subject = i == 0 ? "one" : "two";
      Append(sqd, MessageHeader(m));
      Append(sqd, BytesOf(std::string(i == 0 ? "one\r" : "two\r")));
    }
    Bytes frame = FrameHeader({0, 0, 300, 0, 0, 1});
    frame.resize(28 + 300, 0);
    Append(sqd, frame);
    Append(sqi, IndexRecord(first, 1, 0));
    Append(sqi, IndexRecord(second, 2, 0));
  }
};

// Each change refuses the damage that its own walk meets: a save the free
// chain, the last frame and EndOfFrames; a removal the neighbours of its frame.
TEST(SquishDamagedBase, ChainFaultsRefuseChangesWithAStatusAndLeaveTheFilesAlone) {
  struct Case {
    const char* what;
    void (*damage)(Damaged&);
    bool saveRefused, removalRefused;
  };
  const Case cases[] = {
      {"free frame linked to itself", [](Damaged& d) { PutU32(d.sqd, d.free + 4, d.free); }, true, true},
      {"free chain names a live message", [](Damaged& d) { PutU32(d.sqd, 112, d.first), PutU32(d.sqd, 116, d.first); },
       true, true},
      {"free chain past the end",
       [](Damaged& d) { PutU32(d.sqd, 112, d.end + 4000), PutU32(d.sqd, 116, d.end + 4000); }, true, true},
      {"last frame points on", [](Damaged& d) { PutU32(d.sqd, d.second + 4, d.first); }, true, false},
      {"EndOfFrames inside the header",
       [](Damaged& d) { PutU32(d.sqd, 120, 100), PutU32(d.sqd, 112, 0), PutU32(d.sqd, 116, 0); }, true, false},
      {"EndOfFrames inside the last frame",
       [](Damaged& d) { PutU32(d.sqd, 120, d.second + 40), PutU32(d.sqd, 112, 0), PutU32(d.sqd, 116, 0); }, true,
       false},
      {"count above the index", [](Damaged& d) { PutU32(d.sqd, 4, 3); }, true, true},
      {"index longer than the count", [](Damaged& d) { Append(d.sqi, IndexRecord(d.free, 9, 0)); }, true, true},
      {"message chain loops back", [](Damaged& d) { PutU32(d.sqd, d.first + 8, d.second); }, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Damaged d;
    c.damage(d);
    WriteBase(dir / "area", d.sqd, d.sqi);
    auto base = OpenSquish(dir / "area");
    if (c.saveRefused) {
      EXPECT_NE(SaveSimple(*base, "A", "B", "new", std::string(20, 'n')), 0);
      EXPECT_EQ(ReadBytes(dir / "area.sqd"), d.sqd);
      EXPECT_EQ(ReadBytes(dir / "area.sqi"), d.sqi);
    }
    if (c.removalRefused) {
      base->GoToNumber(1);
      base->ReadHeader();
      base->RemoveMessage();
      EXPECT_NE(base->LastStatus(), 0) << "removal";
      EXPECT_EQ(ReadBytes(dir / "area.sqd"), d.sqd);
      EXPECT_EQ(ReadBytes(dir / "area.sqi"), d.sqi);
    }
    base->GoToNumber(1);
    base->ReadHeader();
    EXPECT_EQ(base->GetSubject(), "one") << "reading goes on";
  }
}

TEST(SquishDamagedBase, FramesThatAreNoMessagesOrDoNotFitGiveAStatusWhenRead) {
  struct Case {
    const char* what;
    void (*damage)(Damaged&);
  };
  const Case cases[] = {
      {"index names the free frame", [](Damaged& d) { PutU32(d.sqi, 0, d.free); }},
      {"index offset past the end", [](Damaged& d) { PutU32(d.sqi, 0, d.end + 100000); }},
      {"index offset inside the header", [](Damaged& d) { PutU32(d.sqi, 0, 4); }},
      {"no frame identifier", [](Damaged& d) { PutU32(d.sqd, d.first, 0x12345678); }},
      {"message longer than its frame", [](Damaged& d) { PutU32(d.sqd, d.first + 16, 243); }},
      {"message shorter than its header", [](Damaged& d) { PutU32(d.sqd, d.first + 16, 200); }},
      {"control area past the text", [](Damaged& d) { PutU32(d.sqd, d.first + 20, 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Damaged d;
    c.damage(d);
    Append(d.sqi, IndexRecord(0, 0xFFFFFFFF, 0xFFFFFFFF));  // slack, which only a change cuts
    WriteBase(dir / "area", d.sqd, d.sqi);
    auto base = OpenSquish(dir / "area");
    base->GoToNumber(1);
    base->ReadHeader();
    base->BeginText();
    EXPECT_NE(base->LastStatus(), 0);
    EXPECT_TRUE(base->TextEnded());
    EXPECT_EQ(base->NextLine(79), "");
    base->GoNext();
    base->ReadHeader();
    EXPECT_EQ(base->GetSubject(), "two") << "the next message still reads";
    EXPECT_EQ(ReadBytes(dir / "area.sqd"), d.sqd) << "a read repairs nothing";
    EXPECT_EQ(ReadBytes(dir / "area.sqi"), d.sqi);
  }
}

TEST(SquishDamagedBase, AMessageCutByTheEndOfTheFileReadsOnlyWhatIsThere) {
  TempDir dir;
  Damaged d;
  // The file now ends at 794, two bytes into the text that starts at 792. This also removes the
  // free frame at 796, so its links in the header are cleared below.
  d.sqd.resize(d.second + 28 + 238 + 2);  // "tw" of the last text
  PutU32(d.sqd, 112, 0), PutU32(d.sqd, 116, 0);
  WriteBase(dir / "area", d.sqd, d.sqi);
  auto base = OpenSquish(dir / "area");
  base->GoToNumber(2);
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"tw", true}}));
}

}  // namespace

namespace {

// A save without the caller's lock writes its own index record and the base
// header; records it did not change are not written back from memory, so an
// in-place change another program made to one stays. When another writer
// changed the header, the index is read again before the save.
TEST(SquishIndexWork, AnUnlockedSaveWritesOnlyWhatItChangesAndRereadsAfterOtherWriters) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto a = CreateSquish(stem);
  // b opens while the base is empty and keeps that view until its own save further down, after a
  // has stored two messages.
  auto b = OpenSquish(stem);
  ASSERT_EQ(SaveSimple(*a, "A", "B", "1", "x\r"), 0);
  Bytes sqi = ReadBytes(stem + ".sqi");
  PutU32(sqi, 8, 0x1234);  // another program's new hash for message 1
  WriteBytes(stem + ".sqi", sqi);
  ASSERT_EQ(SaveSimple(*a, "A", "B", "2", "x\r"), 0);
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqi"), 8), 0x1234u);
  ASSERT_EQ(SaveSimple(*b, "A", "B", "3", "x\r"), 0) << "b's memory is older than the file";
  // Now a is the one behind, since b added message 3. Saving without a fresh read of the index
  // would lose that record or put this one in its place.
  ASSERT_EQ(SaveSimple(*a, "A", "B", "4", "x\r"), 0);
  EXPECT_EQ(ReadLayout(stem).fault, "");
  EXPECT_EQ(ReadLayout(stem).indexIds, (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(a->GetOrdinal(), 4);
  EXPECT_EQ(a->GetNumber(), 4);
}

}  // namespace

namespace {

// A removal moves the later records down: they go back with the receiver
// hashes the file holds, not with older ones from memory.
TEST(SquishIndexWork, AnUnlockedRemovalMovesLaterRecordsWithTheHashesOfTheFile) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto a = CreateSquish(stem);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(SaveSimple(*a, "A", "B", std::to_string(i), "x\r"), 0);
  Bytes sqi = ReadBytes(stem + ".sqi");
  // Message 3 has the third record, bytes 24 to 35, with its hash at 32. a stays open, so it may
  // still remember the older hash.
  PutU32(sqi, 2 * 12 + 8, 0x1234);  // another program's new hash for message 3
  WriteBytes(stem + ".sqi", sqi);
  a->GoToNumber(2);
  a->ReadHeader();
  a->RemoveMessage();
  ASSERT_EQ(a->LastStatus(), 0);
  sqi = ReadBytes(stem + ".sqi");
  ASSERT_EQ(sqi.size(), 36u);
  // With message 2 gone, the record of message 3 moves from offset 24 to 12 and must bring the new
  // hash along; message 4 follows at 24.
  EXPECT_EQ(GetU32(sqi, 12 + 4), 3u);
  EXPECT_EQ(GetU32(sqi, 12 + 8), 0x1234u);
  EXPECT_EQ(GetU32(sqi, 24 + 4), 4u);
  EXPECT_EQ(ReadLayout(stem).indexIds, (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(ReadLayout(stem).fault, "");
}

}  // namespace

namespace {

// A removal under its own lock moves the records it reads, as the file
// holds them; one whose record another program moved in place meanwhile
// (the base header as before) reads the index again and removes the
// message where it now stands.
TEST(SquishIndexWork, AnUnlockedRemovalOfARecordAnotherProgramMovedFindsItWhereItIs) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto a = CreateSquish(stem);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(SaveSimple(*a, "A", "B", std::to_string(i), "x\r"), 0);
  a->GoToNumber(2);
  a->ReadHeader();
  Bytes sqi = ReadBytes(stem + ".sqi");
  std::swap_ranges(sqi.begin() + 12, sqi.begin() + 24, sqi.begin() + 24);  // 1, 3, 2, 4
  WriteBytes(stem + ".sqi", sqi);
  a->RemoveMessage();
  ASSERT_EQ(a->LastStatus(), 0);
  EXPECT_EQ(ReadLayout(stem).indexIds, (std::vector<std::uint32_t>{1, 3, 4}));
  EXPECT_EQ(ReadLayout(stem).fault, "");
  EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{1, 3, 4}));
}

}  // namespace

namespace {

// Under the caller's lock removals leave the index file alone until
// UnlockBase (the base header tells others the count at once), and then
// both files are byte for byte what the same removals leave one at a time
// without the lock. A record another program changed meanwhile in place
// keeps its hash.
TEST(SquishIndexWork, RemovalsUnderTheCallersLockWriteTheIndexOnceAtUnlock) {
  TempDir dir;
  const std::string one = dir / "one", batch = dir / "batch";
  {
    auto base = CreateSquish(one);
    for (int i = 1; i <= 12; ++i)
      ASSERT_EQ(SaveSimple(*base, "A", "B" + std::to_string(i), std::to_string(i), "x\r"), 0);
  }
  Bytes sqi = ReadBytes(one + ".sqi");
  PutU32(sqi, 10 * 12 + 8, 0x1234);  // another program's new hash for message 11
  WriteBytes(one + ".sqi", sqi);
  for (const char* ending : {".sqd", ".sqi", ".sql"}) WriteBytes(batch + ending, ReadBytes(one + ending));
  const std::int32_t removed[] = {3, 7, 8, 12};
  auto remove = [&removed](SquishBase& base) {
    for (std::int32_t number : removed) {
      base.GoToNumber(number);
      base.ReadHeader();
      base.RemoveMessage();
      ASSERT_EQ(base.LastStatus(), 0) << number;
    }
  };
  remove(*OpenSquish(one));
  auto b = OpenSquish(batch);
  ASSERT_TRUE(b->LockBase());
  remove(*b);
  EXPECT_EQ(ReadBytes(batch + ".sqi"), sqi) << "the index waits for UnlockBase";
  EXPECT_EQ(OpenSquish(batch)->CountActive(), 8);
  b->GoToNumber(9);
  EXPECT_EQ(b->GetOrdinal(), 6) << "the batch reads its own index";
  ASSERT_TRUE(b->UnlockBase());
  EXPECT_EQ(ReadBytes(batch + ".sqi"), ReadBytes(one + ".sqi"));
  EXPECT_EQ(ReadBytes(batch + ".sqd"), ReadBytes(one + ".sqd"));
  EXPECT_EQ(GetU32(ReadBytes(batch + ".sqi"), 7 * 12 + 8), 0x1234u);
  EXPECT_EQ(ReadLayout(batch).fault, "");
  EXPECT_EQ(LiveNumbers(*OpenSquish(batch)), (std::vector<std::int32_t>{1, 2, 4, 5, 6, 9, 10, 11}));
}

}  // namespace
