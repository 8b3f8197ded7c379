// Squish bases damaged by hand: index numbers that do not fit or do not
// ascend, a NextId that is wrong, a frame that claims more than the file
// holds, and bases a create left half made. Each as the back-end answers it
// and as msgtool run as a process reports it; reads change no byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "helpers/test_board.h"
#include "platform/dos_file.h"
#include "squish_test_base.h"

namespace {

using namespace squishtest;
using msgbase::SquishBase;
using test_helpers::Exists;
using test_helpers::GetU32;
using test_helpers::ProcessResult;
using test_helpers::PutU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// Binds a test to the built msgtool binary, so the exit code, output and peak memory checked are
// those of a separate process and not of the test's own.
ProcessResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return test_helpers::RunProcessWithInput(test_helpers::BinaryDir() + "/tools/msgtool", args, "/", input, {}, 60);
}

MessageSpec Named(const std::string& from, const std::string& subject) {
  MessageSpec spec;
  spec.from = from;
  spec.to = "All";
  spec.subject = subject;
  return spec;
}

// A base whose index holds `ids` in this order, one frame each, chained in
// that order; frame i starts at 256 + 270 * i (28 + 238 + "m" i CR NUL).
void WriteNumbered(const std::string& stem, const std::vector<std::uint32_t>& ids, std::uint32_t nextId) {
  // The header's count and highMessage both come from how many ids there are, not from their
  // values, and nextId goes in as given. That lets a test set any of them at odds with the index.
  const auto count = static_cast<std::uint32_t>(ids.size());
  // With three ids the frames start at 256, 526 and 796, so lastFrame is 796 and endOfFrames 1066.
  // With none, both frame links are 0 and endOfFrames is 256, right after the base header.
  Bytes sqd = BaseHeader({.messageCount = count,
                          .highMessage = count,
                          .nextId = nextId,
                          .firstFrame = count > 0 ? 256u : 0u,
                          .lastFrame = count > 0 ? 256 + 270 * (count - 1) : 0u,
                          .endOfFrames = 256 + 270 * count});
  Bytes sqi;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = 256 + 270 * i;
    // The chain ends in 0 on both sides. The middle frame of three, at 526, has next 796 and prev
    // 256.
    Append(sqd, FrameHeader({.next = i + 1 < count ? at + 270 : 0,
                             .prev = i > 0 ? at - 270 : 0,
                             .frameLength = 242,
                             .messageLength = 242}));
    Append(sqd, MessageHeader(Named("From " + std::to_string(i), "s")));
    // The text must stay at four bytes, since 238 + 4 is the 242 both lengths state and 28 + 242
    // is the step of 270. The digit is the place in the index, not the number, and is a digit only
    // for the first ten ids.
    Append(sqd, BytesOf(std::string("m") + static_cast<char>('0' + i) + "\r" + std::string(1, '\0')));
    // The number under test goes into the index record here. The last field, the name hash, is
    // left at 0.
    Append(sqi, IndexRecord(at, ids[i], 0));
  }
  WriteBase(stem, sqd, sqi);
}

// Holds contents only and not which files exist, so a test that cares about a file appearing has
// to ask for that separately.
struct Files {
  Bytes sqd, sqi, sql;
  bool operator==(const Files&) const = default;
};
Files Snapshot(const std::string& stem) {
  return {ReadBytes(stem + ".sqd"), ReadBytes(stem + ".sqi"), ReadBytes(stem + ".sql")};
}

// ---- walks ------------------------------------------------------------------

struct WalkCase {
  const char* what;
  // The two lists below run parallel to this one, with one entry for each index record, a bad one
  // included.
  std::vector<std::uint32_t> ids;
  std::vector<std::int32_t> numbers;    // GetNumber at each place walked
  std::vector<std::uint16_t> statuses;  // ReadHeader's LastStatus there
};

// Each case is walked from the first record, with number and status noted at each stop. A record
// whose number does not fit is a stop of its own, with number 0 and status 13, and the walk goes
// on behind it.
TEST(SquishDamagedWalk, EveryIndexRecordIsReachedInStoredOrderAndOneThatCannotBeReadSaysSo) {
  const std::vector<WalkCase> cases = {
      {"a number past the signed range", {1, 0x80000005, 3, 4, 5}, {1, 0, 3, 4, 5}, {0, 13, 0, 0, 0}},
      {"the largest unsigned number", {1, 2, 0xFFFFFFFF, 4}, {1, 2, 0, 4}, {0, 0, 13, 0}},
      {"number 0", {1, 0, 3}, {1, 0, 3}, {0, 13, 0}},
      {"a bad number first", {0x90000000, 2, 3}, {0, 2, 3}, {13, 0, 0}},
      {"numbers out of order", {3, 1, 2, 7, 5}, {3, 1, 2, 7, 5}, {0, 0, 0, 0, 0}},
  };
  for (const WalkCase& c : cases) {
    TempDir dir;
    const std::string stem = dir / "area";
    // NextId 8 lies above every usable number in the cases (the highest is 7), so only the index
    // numbers are at fault here.
    WriteNumbered(stem, c.ids, 8);
    const Files before = Snapshot(stem);
    auto base = OpenSquish(stem);
    std::vector<std::int32_t> numbers;
    std::vector<std::uint16_t> statuses;
    // The limit of ten ends the test if a walk never leaves the last record; the longest case has
    // five.
    for (base->GoToNumber(1); base->OnMessage() && numbers.size() < 10; base->GoNext()) {
      // The status belongs to the latest call, so the header has to be read before LastStatus is
      // taken down.
      base->ReadHeader();
      numbers.push_back(base->GetNumber());
      statuses.push_back(base->LastStatus());
      if (base->LastStatus() == 0) {
        EXPECT_EQ(base->GetToName(), "All") << c.what;
      }
    }
    EXPECT_EQ(numbers, c.numbers) << c.what;
    EXPECT_EQ(statuses, c.statuses) << c.what;
    // The count takes in the records that cannot be read: the first case gives 5, not 4.
    EXPECT_EQ(base->CountActive(), static_cast<std::int32_t>(c.ids.size())) << c.what;
    // The base is closed before the files are compared, so that anything written on closing would
    // show as well.
    base->CloseBase();
    EXPECT_EQ(Snapshot(stem), before) << c.what << ": a walk writes nothing";
  }
}

// Each record that names no frame is asked again under the byte lock; the
// index is read again there only when the base changed, so a walk over an
// index of many such records costs a few file calls a record, not a read of
// the whole index at each (seconds for this one, minutes under the
// sanitizers).
TEST(SquishDamagedWalk, AWalkOverManyRecordsThatNameNoFrameReadsTheIndexOnce) {
  TempDir dir;
  const std::string stem = dir / "area";
  WriteNumbered(stem, {1}, 2);
  constexpr std::uint32_t kBlank = 50000;
  Bytes sqd = ReadBytes(stem + ".sqd");
  // The word at offset 4 is MessageCount. It has to be raised along with the index, or the records
  // added below would lie past the count and not be walked.
  PutU32(sqd, 4, 1 + kBlank);
  Bytes sqi = ReadBytes(stem + ".sqi");
  for (std::uint32_t i = 0; i < kBlank; ++i) Append(sqi, IndexRecord(0, 0, 0));
  WriteBase(stem, sqd, sqi);
  const Files before = Snapshot(stem);
  auto base = OpenSquish(stem);
  // Taken after the base is open, so the calls that opening costs are not charged to the walk.
  const unsigned callsBefore = platform::FileOperationCount();
  std::size_t damaged = 0, read = 0;
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    if (base->LastStatus() == 13) ++damaged;
    if (base->LastStatus() == 0) ++read;
  }
  // Three calls a record come to about 150,000 and five to 250,000. The limit of 4 * 50,000 =
  // 200,000 lies between them, with room for a few calls that do not depend on the record.
  const unsigned calls = platform::FileOperationCount() - callsBefore;
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(damaged, kBlank);
  // Lock, header, unlock for each; a read of the index again for each
  // makes it five.
  EXPECT_LT(calls, 4 * kBlank) << calls << " file calls for " << kBlank << " records";
  base->CloseBase();
  EXPECT_EQ(Snapshot(stem), before) << "a walk writes nothing";
}

TEST(SquishDamagedWalk, GoToNumberFindsANumberWhereverTheOrderPutsIt) {
  TempDir dir;
  const std::string stem = dir / "area";
  WriteNumbered(stem, {3, 0x80000005, 1, 2, 7, 5}, 8);
  auto base = OpenSquish(stem);
  struct Case {
    std::int32_t asked;
    // Places are counted from 1, and the base below has six records.
    std::int64_t ordinal;  // 7: past the last
  };
  // Asking for 1 or less gives the first record, though number 1 itself stands third; that is why
  // the walks here start with GoToNumber(1). 2 and 5 are found at places 4 and 6, although the
  // higher 3 and 7 stand before them. 4 is in no record and lands on 7, the first higher one from
  // which no exact match was missed, at place 5. 8 is above them all and ends past the last.
  for (const Case& c : {Case{1, 1}, Case{0, 1}, Case{-5, 1}, Case{2, 4}, Case{5, 6}, Case{4, 5}, Case{8, 7}}) {
    base->GoToNumber(c.asked);
    EXPECT_EQ(base->GetOrdinal(), c.ordinal) << c.asked;
  }
  base->GoToNumber(5);
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  // Senders are named by place counted from 0, so number 5 in the sixth record comes from "From
  // 5".
  EXPECT_EQ(base->GetFromName(), "From 5");
}

TEST(SquishDamagedWalk, MsgtoolFailsAWalkOverAnUnreadableRecordInsteadOfEndingItAndChangesNothing) {
  TempDir dir;
  const std::string stem = dir / "area";
  WriteNumbered(stem, {1, 0x80000005, 3, 4, 5}, 6);
  const Files before = Snapshot(stem);
  // The totals can still be given: the unreadable record counts as one of the five, and the
  // command succeeds.
  const ProcessResult info = Tool({"info", "squish:" + stem});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_NE(info.out.find("active:       5"), std::string::npos) << info.out;
  // Both commands go through all messages and meet the bad record in second place, after one good
  // message.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "squish:" + stem},
        std::vector<std::string>{"copy", "squish:" + stem, "squish:" + (dir / "copy")}}) {
    const ProcessResult r = Tool(args);
    EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.out;
    EXPECT_NE(r.err.find("13"), std::string::npos) << args[0] << ": " << r.err;
    // A copy that took the bad record for the end of the index would report just the one message
    // before it.
    EXPECT_EQ(r.out.find("copied 1 messages"), std::string::npos) << r.out;
  }
  // Reading by number does not stumble over the bad record in between. Number 3 is the third
  // record, whose text is "m2".
  const ProcessResult read = Tool({"read", "squish:" + stem, "3"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("m2"), std::string::npos) << read.out;
  EXPECT_EQ(Snapshot(stem), before);
}

// ---- numbers for new messages ---------------------------------------------------

struct NumberCase {
  const char* what;
  std::vector<std::uint32_t> ids;
  std::uint32_t nextId;
  std::uint32_t saved;  // 0: refused with 13
  // What GetHighestNumber gives before the save. It is NextId - 1 where that lies from 0 to
  // 0x7FFFFFFF, even if the index holds higher numbers: NextId 2 over numbers 1 to 5 gives 1.
  std::int32_t highestBefore;
};

TEST(SquishDamagedNextId, ASaveTakesANumberAboveEveryOneInUseAndNeverZeroOrNegative) {
  // The number saved is the larger of NextId and one more than the highest usable number in the
  // index. NextId 2 over 1 to 5 gives 6, and 9 over 1 and 2 stays 9. 0x80000005 does not count as
  // in use, so NextId 3 is taken as it is. The save is refused when the result would not fit a
  // signed 32-bit number, be it from NextId itself or from 0x7FFFFFFF being in use already.
  const std::vector<NumberCase> cases = {
      {"NextId below numbers in use", {1, 2, 3, 4, 5}, 2, 6, 1},
      {"NextId 0", {1, 2, 3}, 0, 4, 3},
      {"NextId 0 over an empty index", {}, 0, 1, 0},
      {"a sound NextId above the highest", {1, 2}, 9, 9, 8},
      {"numbers out of order", {7, 2, 3}, 4, 8, 3},
      {"an unfit number is passed over", {1, 0x80000005}, 3, 3, 2},
      {"NextId the largest unsigned number", {1, 2, 3}, 0xFFFFFFFF, 0, 3},
      {"NextId past the signed range", {1}, 0x80000001, 0, 1},
      {"NextId just past the largest signed number", {1}, 0x80000000, 0, 0x7FFFFFFF},
      {"the largest signed number in use", {1, 0x7FFFFFFF}, 3, 0, 2},
  };
  for (const NumberCase& c : cases) {
    TempDir dir;
    const std::string stem = dir / "area";
    WriteNumbered(stem, c.ids, c.nextId);
    const Files before = Snapshot(stem);
    auto base = OpenSquish(stem);
    // Asked before the save, which moves the highest number.
    EXPECT_EQ(base->GetHighestNumber(), c.highestBefore) << c.what << ": never negative";
    const std::uint16_t status = SaveSimple(*base, "A", "B", "new", "x\r");
    base->CloseBase();
    const Files after = Snapshot(stem);
    const std::uint32_t count = static_cast<std::uint32_t>(c.ids.size());
    if (c.saved == 0) {
      EXPECT_EQ(status, 13) << c.what;
      EXPECT_EQ(after, before) << c.what << ": a refused save writes nothing";
      continue;
    }
    ASSERT_EQ(status, 0) << c.what;
    // An ASSERT, because the reads below index into the new record. Records are 12 bytes long:
    // over five old ones the new one starts at 60, with its number at 64.
    ASSERT_EQ(after.sqi.size(), 12u * (count + 1)) << c.what;
    EXPECT_EQ(GetU32(after.sqi, 12 * count + 4), c.saved) << c.what << ": the new record's number";
    // NextId is set from the number given out and not raised from its old value: in the first case
    // it goes from 2 to 7.
    EXPECT_EQ(GetU32(after.sqd, 20), c.saved + 1) << c.what << ": NextId";
    EXPECT_EQ(GetU32(after.sqd, 4), count + 1) << c.what << ": MessageCount";
    // A fresh object has to find the message from what the files hold, with nothing left over from
    // the save.
    auto again = OpenSquish(stem);
    again->GoToNumber(static_cast<std::int32_t>(c.saved));
    again->ReadHeader();
    EXPECT_EQ(again->GetNumber(), static_cast<std::int32_t>(c.saved)) << c.what;
    EXPECT_EQ(again->GetSubject(), "new") << c.what << ": the new message is reached by its number";
    EXPECT_EQ(again->GetHighestNumber(), static_cast<std::int32_t>(c.saved)) << c.what;
  }
}

TEST(SquishDamagedNextId, MsgtoolPostPrintsTheNumberItSavedUnderOrRefuses) {
  struct Case {
    std::uint32_t nextId;
    int exitCode;
    std::string out;
  };
  // The index holds 1 to 5, so a NextId of 2 and one of 0 both lead to 6. The refused post prints
  // no number at all, so a script reading the output cannot take one for saved.
  for (const Case& c : {Case{2, 0, "6\n"}, Case{0, 0, "6\n"}, Case{0xFFFFFFFF, 1, ""}}) {
    TempDir dir;
    const std::string stem = dir / "area";
    WriteNumbered(stem, {1, 2, 3, 4, 5}, c.nextId);
    const ProcessResult r = Tool({"post", "squish:" + stem, "--from", "A", "--to", "B", "--subject", "s"}, "text\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.nextId << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.nextId;
    if (c.exitCode != 0) {
      EXPECT_NE(r.err.find("13"), std::string::npos) << r.err;
    }
    // Checked after the refusal too: a post that fails must leave a base whose layout still holds.
    EXPECT_EQ(ReadLayout(stem).fault, "") << c.nextId;
  }
}

// ---- what a frame claims ------------------------------------------------------

constexpr std::uint32_t kFourGigabytes = 0xFFFFFE00;

// One message whose frame claims `claim` bytes (nearly 4 GB unless told);
// the file is that long but sparse: a text of `text` bytes, then holes of
// zeros.
std::string WriteSparseClaim(const TempDir& dir, const std::string& text, std::uint32_t controlLength,
                             std::uint32_t claim = kFourGigabytes, const std::string& name = "area") {
  const std::string stem = dir / name;
  const std::uint32_t kClaim = claim;
  // The sum for endOfFrames has to stay within 32 bits. 0xFFFFFE00 + 284 is 0xFFFFFF1C and does; a
  // claim above 0xFFFFFEE3 would wrap round to a small offset.
  Bytes sqd = BaseHeader({.messageCount = 1,
                          .highMessage = 1,
                          .nextId = 2,
                          .firstFrame = 256,
                          .lastFrame = 256,
                          .endOfFrames = 256 + 28 + kClaim});
  Append(sqd, FrameHeader({.frameLength = kClaim, .messageLength = kClaim, .controlLength = controlLength}));
  Append(sqd, MessageHeader(Named("Big", "claims 4 GB")));
  Append(sqd, BytesOf(text));
  WriteBase(stem, sqd, IndexRecord(256, 1, 0));
  // This has to follow WriteBase, which writes the real bytes; the resize then only lengthens the
  // file. The cast makes the sum 64 bits wide. For a claim of just 238 + text.size() the length is
  // already right and nothing changes.
  std::filesystem::resize_file(stem + ".sqd", 256 + 28 + static_cast<std::uint64_t>(kClaim));
  return stem;
}

TEST(SquishDamagedFrame, AFrameClaimingFourGigabytesOverASparseFileReadsWhatIsThereInAFewMegabytes) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\r";  // past the 8 KB read with the header
  const std::string stem = WriteSparseClaim(dir, text, 0);
  auto base = OpenSquish(stem);
  base->GoToNumber(1);
  base->ReadHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  const auto lines = ReadLines(*base);
  // Stops the test here if lines are missing, as back() on an empty list is undefined.
  ASSERT_EQ(lines.size(), 4000u);
  EXPECT_EQ(lines.back().first, "line 3999");
  EXPECT_EQ(base->LastStatus(), 0);
  base->CloseBase();

  // Beside the same command over the same text in a frame of its own
  // length, in this build (a sanitizer's own memory included).
  const std::string small = WriteSparseClaim(dir, text, 0, static_cast<std::uint32_t>(238 + text.size()), "plain");
  const Bytes sqi = ReadBytes(stem + ".sqi");
  for (const char* command : {"list", "read"}) {
    const auto run = [command](const std::string& at) {
      return std::string(command) == "list" ? Tool({"list", "squish:" + at}) : Tool({"read", "squish:" + at, "1"});
    };
    const ProcessResult r = run(stem), plain = run(small);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    // The limit is relative: 16 MB above the plain run. Memory taken in proportion to the claim
    // would be near 4 GB and far beyond it.
    EXPECT_LT(r.peakKilobytes, plain.peakKilobytes + 16 * 1024)
        << command << " took " << r.peakKilobytes << " KB, " << plain.peakKilobytes << " KB over the text alone";
  }
  // Only the length of the .SQD is compared, as reading its bytes back would mean taking in the
  // whole 4 GB.
  EXPECT_EQ(std::filesystem::file_size(stem + ".sqd"), 256 + 28 + static_cast<std::uint64_t>(kFourGigabytes));
  EXPECT_EQ(ReadBytes(stem + ".sqi"), sqi);
}

TEST(SquishDamagedFrame, AControlAreaClaimingFourGigabytesGivesItsLinesAndNothingMore) {
  TempDir dir;
  std::string control = "\x01MSGID: 1:2/3 abcd";
  control += std::string(9000, 'c');  // one long control line past the first read
  // This zero ends the control line, and everything after it in the control area is hole and reads
  // as zeros too.
  control += '\0';
  // The control area's claim of 0xFFFFF000 is smaller than the frame's 0xFFFFFE00, so the text
  // would begin inside the frame, but far into the hole.
  const std::string stem = WriteSparseClaim(dir, control, 0xFFFFF000);
  auto base = OpenSquish(stem);
  base->GoToNumber(1);
  base->ReadHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  // A width of 255 brings the long control line back in pieces, so they are joined before
  // comparing.
  const auto lines = ReadLines(*base, 255);
  std::string joined;
  for (const auto& [line, wrapped] : lines) joined += line;
  EXPECT_EQ(joined, "\x01MSGID: 1:2/3 abcd" + std::string(9000, 'c')) << "the control line, and no text from the holes";
  EXPECT_EQ(base->LastStatus(), 0);
}

// A base header may give any frame header size: one that puts the message
// header past the 8 KB read with the frame header still reads, and a save
// under the caller's lock puts its headers and text where that size says.
TEST(SquishDamagedFrame, AFrameHeaderSizePastTheFirstReadReadsAndSavesWhereTheBaseHeaderSaysIt) {
  // 9000 lies just past the 8 KB of the first read, and 65535 is the largest size the 16-bit field
  // can hold.
  for (const std::uint16_t size : {std::uint16_t{9000}, std::uint16_t{65535}}) {
    TempDir dir;
    const std::string stem = dir / "area";
    const std::string what = "frame header size " + std::to_string(size);
    const std::uint32_t length = 238 + 11;  // "Kept text" CR NUL
    // For size 9000 the second frame belongs at 256 + 9000 + 249 = 9505, for size 65535 at 66040.
    const std::uint32_t second = 256 + size + length;
    Bytes sqd = BaseHeader({.messageCount = 1,
                            .highMessage = 1,
                            .nextId = 2,
                            .firstFrame = 256,
                            .lastFrame = 256,
                            .endOfFrames = second,
                            .frameHeaderSize = size});
    Bytes frame = FrameHeader({.frameLength = length, .messageLength = length});
    // The filler is not zero, so a message header looked for right after the 28 used bytes would
    // give rubbish and not pass for an empty one.
    frame.resize(size, 0xEE);
    Append(sqd, frame);
    Append(sqd, MessageHeader(Named("Wide", "kept")));
    Append(sqd, BytesOf(std::string("Kept text\r") + '\0'));
    WriteBase(stem, sqd, IndexRecord(256, 1, 0));

    auto base = OpenSquish(stem);
    base->GoToNumber(1);
    base->ReadHeader();
    ASSERT_EQ(base->LastStatus(), 0) << what;
    EXPECT_EQ(base->GetSubject(), "kept") << what;
    EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"Kept text", false}})) << what;
    // Header and links are checked only after UnlockBase, since a save under the lock may leave
    // the base header to be written then.
    ASSERT_TRUE(base->LockBase()) << what;
    ASSERT_EQ(SaveSimple(*base, "A", "B", "saved", "new\r"), 0) << what;
    ASSERT_TRUE(base->UnlockBase()) << what;
    base->CloseBase();

    const Bytes after = ReadBytes(stem + ".sqd");
    // The new message is 238 + 5 = 243 bytes, its text being "new", CR and NUL. With size 9000 the
    // file ends at 9505 + 9000 + 243 = 18748.
    ASSERT_EQ(after.size(), second + size + 243u) << what;
    EXPECT_EQ(GetU32(after, 4), 2u) << what << ": MessageCount";
    EXPECT_EQ(GetU32(after, 20), 3u) << what << ": NextId";
    EXPECT_EQ(GetU32(after, 108), second) << what << ": LastFrame";
    EXPECT_EQ(GetU32(after, 120), second + size + 243u) << what << ": EndOfFrames";
    // The save has to change the old last frame as well: its next link, at offset 4 of its header,
    // was 0.
    EXPECT_EQ(GetU32(after, 256 + 4), second) << what << ": the first frame points on at the new one";
    EXPECT_EQ(GetU32(after, second), 0xAFAE4453u) << what;
    EXPECT_EQ(GetU32(after, second + 8), 256u) << what << ": PrevFrame";
    EXPECT_EQ(GetU32(after, second + 16), 243u) << what << ": MessageLength";
    // The subject starts 76 bytes into the message header, behind the attributes and the two name
    // fields of 36 bytes each.
    EXPECT_EQ(Bytes(after.begin() + second + size + 76, after.begin() + second + size + 82),
              BytesOf(std::string("saved") + '\0'))
        << what << ": the subject lies past the frame header size";
    EXPECT_EQ(Bytes(after.begin() + second + size + 238, after.end()), BytesOf(std::string("new\r") + '\0')) << what;
    const Bytes sqi = ReadBytes(stem + ".sqi");
    ASSERT_EQ(sqi.size(), 24u) << what;
    EXPECT_EQ(GetU32(sqi, 12), second) << what;
    EXPECT_EQ(GetU32(sqi, 16), 2u) << what;

    auto again = OpenSquish(stem);
    again->GoToNumber(2);
    again->ReadHeader();
    ASSERT_EQ(again->LastStatus(), 0) << what << ": the saved message reads back by its number";
    EXPECT_EQ(again->GetSubject(), "saved") << what;
    EXPECT_EQ(ReadLines(*again), (std::vector<std::pair<std::string, bool>>{{"new", false}})) << what;
    again->CloseBase();
    // The first message must have come through the save unharmed, and msgtool has to honour the
    // header size as well.
    const ProcessResult read = Tool({"read", "squish:" + stem, "1"});
    EXPECT_EQ(read.exitCode, 0) << what << ": " << read.err;
    EXPECT_NE(read.out.find("Kept text"), std::string::npos) << what << ": " << read.out;
  }
}

// ---- half-made bases ----------------------------------------------------------

struct HalfCase {
  const char* what;
  bool sqd, sqi, sql;  // which files are there
  Bytes sqdBytes;      // the .SQD's bytes when it is there
};

std::vector<HalfCase> HalfMadeCases() {
  Bytes header = BaseHeader({});
  Bytes partial = header;
  // 100 bytes end before FirstFrame at 104, so the frame offsets are missing altogether.
  partial.resize(100);
  return {
      {".SQD of 0 bytes alone", true, false, false, {}},
      {".SQD of 0 bytes and empty .SQI and .SQL", true, true, true, {}},
      {"a whole header without .SQI", true, false, true, header},
      {"a header cut at 100 bytes", true, true, false, partial},
      {"an empty .SQI alone", false, true, false, {}},
      {"an empty .SQL alone", false, false, true, {}},
  };
}

// Only the .SQD can have contents. The .SQI and .SQL are made empty, so no case holds an index
// record.
void WriteHalfMade(const std::string& stem, const HalfCase& c) {
  if (c.sqd) WriteBytes(stem + ".sqd", c.sqdBytes);
  if (c.sqi) WriteBytes(stem + ".sqi", {});
  if (c.sql) WriteBytes(stem + ".sql", {});
}

TEST(SquishHalfMadeBase, OpensAsAnEmptyBaseWithoutAByteChangedAndIsNoBaseYet) {
  for (const HalfCase& c : HalfMadeCases()) {
    TempDir dir;
    const std::string stem = dir / "area";
    WriteHalfMade(stem, c);
    const Files before = Snapshot(stem);
    SquishBase base;
    base.SetBasePath(stem);
    // BaseExists says no while OpenBase below succeeds, so a good open is no proof that there is a
    // base on disk.
    EXPECT_FALSE(base.BaseExists()) << c.what;
    EXPECT_EQ(base.OpenBase(), 0) << c.what;
    EXPECT_EQ(base.GetHighestNumber(), 0) << c.what;
    EXPECT_EQ(base.CountActive(), 0) << c.what;
    EXPECT_EQ(LiveNumbers(base), std::vector<std::int32_t>{}) << c.what;
    // A search by addressee must come up empty too, and not fail for want of an index.
    base.FirstAddressedTo("All", "");
    EXPECT_FALSE(base.AddressedToFound()) << c.what;
    EXPECT_EQ(base.CloseBase(), 0);
    EXPECT_EQ(Snapshot(stem), before) << c.what;
    // The snapshot compares bytes and not presence, so a missing file that opening had made empty
    // is looked for here.
    EXPECT_EQ(Exists(stem + ".sqd"), c.sqd) << c.what;
    EXPECT_EQ(Exists(stem + ".sqi"), c.sqi) << c.what;
  }
}

TEST(SquishHalfMadeBase, CreateBaseAndTheFirstSaveFinishIt) {
  for (const HalfCase& c : HalfMadeCases()) {
    // With true, CreateBase completes the files before they are opened. With false, OpenBase takes
    // them as they are and the save has to do it.
    for (const bool byCreate : {true, false}) {
      TempDir dir;
      const std::string stem = dir / "area";
      WriteHalfMade(stem, c);
      SquishBase base;
      base.SetBasePath(stem);
      if (byCreate) {
        ASSERT_EQ(base.CreateBase(0, 0), 0) << c.what;
      }
      ASSERT_EQ(base.OpenBase(), 0) << c.what;
      ASSERT_EQ(SaveSimple(base, "A", "B", "first", "x\r"), 0) << c.what << (byCreate ? " (created)" : " (saved)");
      EXPECT_EQ(base.GetNumber(), 1) << c.what;
      base.CloseBase();
      EXPECT_TRUE(base.BaseExists()) << c.what;
      const Bytes sqd = ReadBytes(stem + ".sqd");
      ASSERT_GE(sqd.size(), 256u + 28 + 238) << c.what;
      // Only the low 16 bits of the first word are the header's length; the mask leaves out the
      // two bytes after it.
      EXPECT_EQ(GetU32(sqd, 0) & 0xFFFF, 256u) << c.what;
      EXPECT_EQ(GetU32(sqd, 4), 1u) << c.what << ": MessageCount";
      EXPECT_EQ(GetU32(sqd, 20), 2u) << c.what << ": NextId";
      EXPECT_EQ(GetU32(sqd, 104), 256u) << c.what << ": FirstFrame";
      // The whole index is this one record: frame at 256, number 1 and the hash of the addressee
      // "B". Any leftover or second record would fail the comparison.
      EXPECT_EQ(ReadBytes(stem + ".sqi"), IndexRecord(256, 1, SquishBase::SquishNameHash("B"))) << c.what;
      EXPECT_TRUE(Exists(stem + ".sql")) << c.what;
      EXPECT_EQ(ReadLayout(stem).fault, "") << c.what;
    }
  }
}

TEST(SquishHalfMadeBase, ABaseWithAMessageOrAnIndexRecordIsNeverTakenForOne) {
  TempDir dir;
  const std::string stem = dir / "area";
  // The first half keeps a .SQD with one message and takes its index away. Creating must refuse,
  // or it would write an empty base over that message.
  WriteNumbered(stem, {1}, 2);
  const Bytes sqd = ReadBytes(stem + ".sqd");
  ::unlink((stem + ".sqi").c_str());
  SquishBase base;
  base.SetBasePath(stem);
  EXPECT_TRUE(base.BaseExists());
  EXPECT_EQ(base.OpenBase(), 100) << "a message without its index";
  EXPECT_EQ(base.CreateBase(0, 0), msgbase::status::kBaseHoldsMessages);
  EXPECT_EQ(ReadBytes(stem + ".sqd"), sqd);

  // Now the other way round: the .SQD is empty, and a single index record is all that speaks of a
  // message.
  WriteBytes(stem + ".sqd", {});
  WriteBytes(stem + ".sqi", IndexRecord(256, 1, 0));
  // New objects are used for opening and for creating, so that neither answer depends on what an
  // earlier failed call left behind.
  SquishBase other;
  other.SetBasePath(stem);
  EXPECT_TRUE(other.BaseExists()) << "an index record is a message's";
  EXPECT_NE(other.OpenBase(), 0);
  SquishBase creator;
  creator.SetBasePath(stem);
  EXPECT_EQ(creator.CreateBase(0, 0), msgbase::status::kBaseHoldsMessages);
  EXPECT_EQ(ReadBytes(stem + ".sqd"), Bytes{});
}

TEST(SquishHalfMadeBase, MsgtoolCreateAndCopyFinishItAndListChangesNothing) {
  TempDir dir;
  const std::string source = dir / "source";
  WriteNumbered(source, {1, 2}, 3);
  for (const char* command : {"create", "copy", "list"}) {
    // Each command gets a stem of its own, so what one of them finishes is not there for the next.
    const std::string stem = dir / command;
    WriteBytes(stem + ".sqd", {});
    const Files before = Snapshot(stem);
    const ProcessResult r = std::string(command) == "copy" ? Tool({"copy", "squish:" + source, "squish:" + stem})
                                                           : Tool({command, "squish:" + stem});
    // list only reads: it must report that there is no base and leave the empty .SQD as it is,
    // where the other two make a base of it.
    if (std::string(command) == "list") {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("no squish base"), std::string::npos) << r.err;
      EXPECT_EQ(Snapshot(stem), before);
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    if (std::string(command) == "copy") {
      EXPECT_EQ(r.out, "copied 2 messages\n");
    }
    EXPECT_EQ(ReadBytes(stem + ".sqd").size() >= 256, true) << command;
    EXPECT_EQ(ReadLayout(stem).fault, "") << command;
    // create leaves a base with no messages, and copy one with the two from the source.
    EXPECT_EQ(GetU32(ReadBytes(stem + ".sqd"), 4), std::string(command) == "copy" ? 2u : 0u) << command;
  }
}

}  // namespace
