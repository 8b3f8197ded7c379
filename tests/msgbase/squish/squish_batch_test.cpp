// Saves under the caller's lock: what they leave in the files while the
// lock is held, what the next lock holder makes of a batch cut short, and
// what it refuses to take for one.
#include <gtest/gtest.h>

#include <functional>

#include "squish_test_base.h"

namespace {

using namespace squishtest;
using msgbase::SquishBase;
using test_helpers::GetU32;
using test_helpers::PutU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// A message frame of `text` (its zero byte included) at the end of `sqd`.
std::uint32_t AddFrame(Bytes& sqd, std::uint32_t next, std::uint32_t prev, const std::string& subject,
                       const std::string& text, std::uint16_t type = 0) {
  const auto offset = static_cast<std::uint32_t>(sqd.size());
  const auto length = static_cast<std::uint32_t>(238 + text.size());
  Append(sqd, FrameHeader({next, prev, length, length, 0, type}));
  Append(sqd, MessageHeader({0, "A", "B", subject, 0, 0, 0, 0, ""}));
  Append(sqd, BytesOf(text));
  return offset;
}

// What a batch of three saves under the lock leaves when it is cut after
// its last index record: the header still says one message; the batch's
// frames follow from EndOfFrames, each pointing at the next, the last at
// its own end; a fourth save's frame was written, its record not.
struct CutBatch {
  Bytes sqd, sqi;
  std::uint32_t at[4] = {};
  std::uint32_t end = 0;  // the end of the batch's last frame
  BaseSpec header;
};

CutBatch MakeCutBatch() {
  CutBatch b;
  const std::string text = std::string("text\r") + '\0';
  const auto frame = static_cast<std::uint32_t>(28 + 238 + text.size());
  for (int k = 0; k < 4; ++k) b.at[k] = 256 + k * frame;
  b.end = b.at[3] + frame;
  b.header = {1, 1, 0, 2, b.at[0], b.at[0], 0, 0, b.at[1]};
  b.sqd = BaseHeader(b.header);
  AddFrame(b.sqd, b.at[1], 0, "1", text);
  AddFrame(b.sqd, b.at[2], b.at[0], "2", text);
  AddFrame(b.sqd, b.at[3], b.at[1], "3", text);
  AddFrame(b.sqd, b.at[3] + frame, b.at[2], "4", text);
  AddFrame(b.sqd, 0, b.at[3], "5", text);  // the fourth save's frame, no record
  for (std::uint32_t id = 1; id <= 4; ++id) Append(b.sqi, IndexRecord(b.at[id - 1], id, 0));
  return b;
}

TEST(SquishBatchCut, TheNextLockHolderCompletesEverySaveWhoseRecordIsWritten) {
  TempDir dir;
  const std::string stem = dir / "area";
  const CutBatch cut = MakeCutBatch();
  WriteBase(stem, cut.sqd, cut.sqi);
  {
    auto reader = OpenSquish(stem);
    EXPECT_EQ(LiveNumbers(*reader), (std::vector<std::int32_t>{1})) << "a reader sees the header's count";
    EXPECT_EQ(reader->GetHighestNumber(), 1);
  }
  auto next = OpenSquish(stem);
  ASSERT_TRUE(next->LockBase());
  ASSERT_TRUE(next->UnlockBase());
  const Bytes sqd = ReadBytes(stem + ".sqd");
  BaseSpec done = cut.header;
  done.messageCount = done.highMessage = 4;
  done.nextId = 5;
  done.lastFrame = cut.at[3];
  done.endOfFrames = cut.end;
  EXPECT_EQ(Bytes(sqd.begin(), sqd.begin() + 256), BaseHeader(done));
  EXPECT_EQ(sqd.size(), cut.end) << "the frame no record names is cut";
  EXPECT_EQ(GetU32(sqd, cut.at[3] + 4), 0u) << "the last frame's link ended";
  Bytes frames(cut.sqd.begin() + 256, cut.sqd.begin() + cut.end);
  PutU32(frames, cut.at[3] - 256 + 4, 0);
  EXPECT_EQ(Bytes(sqd.begin() + 256, sqd.end()), frames) << "the frames as they were, but for that link";
  EXPECT_EQ(ReadBytes(stem + ".sqi"), cut.sqi);
  EXPECT_EQ(ReadLayout(stem).fault, "");
  auto reader = OpenSquish(stem);
  EXPECT_EQ(LiveNumbers(*reader), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(SaveSimple(*reader, "A", "B", "5", "x\r"), 0);
  EXPECT_EQ(reader->GetNumber(), 5);
}

// A cut between ending the last frame's link and writing the header leaves
// the link at 0: that is completed as well.
TEST(SquishBatchCut, ALastFrameAlreadyEndedIsCompletedToo) {
  TempDir dir;
  const std::string stem = dir / "area";
  CutBatch cut = MakeCutBatch();
  cut.sqd.resize(cut.end);
  PutU32(cut.sqd, cut.at[3] + 4, 0);
  WriteBase(stem, cut.sqd, cut.sqi);
  auto next = OpenSquish(stem);
  ASSERT_TRUE(next->LockBase());
  ASSERT_TRUE(next->UnlockBase());
  EXPECT_EQ(ReadLayout(stem).fault, "");
  EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// A kill in the middle of an index record's write (one that reaches into a
// new page of the file can be cut short) leaves part of a record after the
// last whole one. That save was never told done: the part goes, and what
// the whole records hold is completed as without it. Before, the lock was
// refused from then on and the batch's saves were lost.
TEST(SquishBatchCut, APartOfARecordAfterTheLastWholeOneIsCutOff) {
  const struct {
    const char* name;
    std::size_t wholeRecords;
    std::vector<std::int32_t> live;
  } cases[] = {
      {"a batch cut short", 4, {1, 2, 3, 4}},
      {"a single save cut short", 1, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string stem = dir / "area";
    const CutBatch cut = MakeCutBatch();
    Bytes sqi(cut.sqi.begin(), cut.sqi.begin() + static_cast<std::ptrdiff_t>(c.wholeRecords * 12));
    const Bytes torn =
        IndexRecord(c.wholeRecords == 4 ? cut.end : cut.at[1], static_cast<std::uint32_t>(c.wholeRecords + 1), 0);
    sqi.insert(sqi.end(), torn.begin(), torn.begin() + 5);
    WriteBase(stem, cut.sqd, sqi);
    auto next = OpenSquish(stem);
    ASSERT_TRUE(next->LockBase());
    ASSERT_TRUE(next->UnlockBase());
    EXPECT_EQ(ReadBytes(stem + ".sqi"), Bytes(sqi.begin(), sqi.end() - 5));
    EXPECT_EQ(ReadLayout(stem).fault, "");
    auto reader = OpenSquish(stem);
    EXPECT_EQ(LiveNumbers(*reader), c.live);
    EXPECT_EQ(SaveSimple(*reader, "A", "B", "next", "x\r"), 0);
    EXPECT_EQ(reader->GetNumber(), static_cast<std::int32_t>(c.live.size() + 1));
  }
}

// Records past the count that do not bear every mark of a batch are not
// taken in: the older repairs leave such saves out (their records carry
// numbers not given out), or the lock is refused; never are the messages
// made part of the base.
TEST(SquishBatchCut, RecordsWithoutTheMarksOfABatchAreNotTakenIn) {
  const struct {
    const char* what;
    std::function<void(CutBatch&)> spoil;
  } cases[] = {
      {"numbers not one after the other", [](CutBatch& b) { PutU32(b.sqi, 2 * 12 + 4, 5); }},
      {"a number below NextId", [](CutBatch& b) { PutU32(b.sqi, 1 * 12 + 4, 1); }},
      {"the first frame not at EndOfFrames", [](CutBatch& b) { PutU32(b.sqd, 120, b.at[1] + 4); }},
      {"a frame that points back elsewhere", [](CutBatch& b) { PutU32(b.sqd, b.at[2] + 8, b.at[0]); }},
      {"a middle frame that ends the chain", [](CutBatch& b) { PutU32(b.sqd, b.at[2] + 4, 0); }},
      {"a frame longer than its message",
       [](CutBatch& b) { PutU32(b.sqd, b.at[2] + 12, GetU32(b.sqd, b.at[2] + 12) + 1); }},
      {"a free frame", [](CutBatch& b) { b.sqd[b.at[2] + 24] = 1; }},
      {"the last frame before the batch not linked to it", [](CutBatch& b) { PutU32(b.sqd, b.at[0] + 4, 0); }},
      {"a record past the end of the data file", [](CutBatch& b) { b.sqd.resize(b.at[3] + 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string stem = dir / "area";
    CutBatch cut = MakeCutBatch();
    c.spoil(cut);
    WriteBase(stem, cut.sqd, cut.sqi);
    auto next = OpenSquish(stem);
    if (next->LockBase()) {
      EXPECT_TRUE(next->UnlockBase());
      EXPECT_EQ(ReadLayout(stem).fault, "");
    }
    EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(OpenSquish(stem)->GetHighestNumber(), 1);
  }
}

// A batch save that takes a freed frame first writes what the saves before
// it left for UnlockBase: the base header is on disk before any frame is
// reused, and that save then publishes itself as one without the lock does.
TEST(SquishBatch, ASaveIntoAFreedFrameWritesWhatTheBatchOwedFirst) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto a = CreateSquish(stem);
  ASSERT_EQ(SaveSimple(*a, "A", "B", "1", std::string(400, 'a') + "\r"), 0);
  ASSERT_EQ(SaveSimple(*a, "A", "B", "2", "x\r"), 0);
  a->GoToNumber(1);
  a->ReadHeader();
  a->RemoveMessage();
  ASSERT_EQ(a->LastStatus(), 0);
  const std::uint32_t freed = 256;
  ASSERT_TRUE(a->LockBase());
  ASSERT_EQ(SaveSimple(*a, "A", "B", "3", std::string(1000, 'c') + "\r"), 0);  // fits no freed frame
  EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 4), 1u) << "the header waits";
  ASSERT_EQ(SaveSimple(*a, "A", "B", "4", "d\r"), 0);
  const Bytes sqd = ReadBytes(stem + ".sqd");
  EXPECT_EQ(GetU32(sqd, 4), 3u) << "the reused frame's save wrote the header";
  EXPECT_EQ(GetU32(sqd, 20), 5u);
  EXPECT_EQ(GetU32(sqd, 108), freed) << "the last frame is the reused one";
  EXPECT_EQ(ReadLayout(stem).fault, "") << "a whole base while the lock is still held";
  ASSERT_EQ(SaveSimple(*a, "A", "B", "5", "e\r"), 0);
  ASSERT_TRUE(a->UnlockBase());
  EXPECT_EQ(ReadLayout(stem).fault, "");
  EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{2, 3, 4, 5}));
}

// CloseBase and the end of the object give the lock up: what the batch
// owed is written then too.
TEST(SquishBatch, CloseBaseAndTheObjectsEndWriteWhatTheBatchOwed) {
  TempDir dir;
  const std::string stem = dir / "area";
  {
    auto a = CreateSquish(stem);
    ASSERT_TRUE(a->LockBase());
    ASSERT_EQ(SaveSimple(*a, "A", "B", "1", "x\r"), 0);
    ASSERT_EQ(SaveSimple(*a, "A", "B", "2", "x\r"), 0);
    EXPECT_EQ(a->CloseBase(), 0);
  }
  EXPECT_EQ(ReadLayout(stem).fault, "");
  EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{1, 2}));
  {
    auto a = OpenSquish(stem);
    ASSERT_TRUE(a->LockBase());
    ASSERT_EQ(SaveSimple(*a, "A", "B", "3", "x\r"), 0);
  }
  EXPECT_EQ(ReadLayout(stem).fault, "");
  EXPECT_EQ(LiveNumbers(*OpenSquish(stem)), (std::vector<std::int32_t>{1, 2, 3}));
}

}  // namespace
