// The Squish checker of the stress runs finds what it is there to find, on
// bases built by hand: it must not take a damaged base for a sound one.
#include <gtest/gtest.h>

#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {
namespace {

using test_helpers::Bytes;
using test_helpers::PutU16;
using test_helpers::PutU32;

// Holds the two files of a base as bytes in memory, so a test can copy a sound base and change
// single values in it. Add keeps header, chain links and index in step with each other.
struct HandBase {
  Bytes sqd = Bytes(256, 0), sqi;
  std::vector<std::uint32_t> frames;

  HandBase() {
    // An empty base at the offsets the checker reads: header length at 0, frame header length at
    // 130, NextId at 20, EndOfFrames at 120. EndOfFrames equals the file's size, so no bytes count
    // as lying past it.
    PutU16(sqd, 0, 256);
    PutU16(sqd, 130, 28);
    PutU32(sqd, 20, 1);
    PutU32(sqd, 120, 256);
  }
  // A message frame of `id` at the end, chained after the last one.
  void Add(std::uint32_t id, MessageId of) {
    const std::string to = ToNameOf(of), subject = SubjectOf(of), text = TextOf(of);
    const auto at = static_cast<std::uint32_t>(sqd.size());
    // The text starts 238 bytes into the frame's data, and the 1 is for its ending zero. The
    // control length at 20 stays 0, so the checker looks for the text right at 238, and the type
    // at 24 stays 0, a message frame.
    const auto used = static_cast<std::uint32_t>(238 + text.size() + 1);
    Bytes frame(28 + used, 0);
    PutU32(frame, 0, 0xAFAE4453);
    PutU32(frame, 8, frames.empty() ? 0 : frames.back());
    PutU32(frame, 12, used);
    PutU32(frame, 16, used);
    std::copy(to.begin(), to.end(), frame.begin() + 28 + 40);
    std::copy(subject.begin(), subject.end(), frame.begin() + 28 + 76);
    std::copy(text.begin(), text.end(), frame.begin() + 28 + 238);
    // The frame before learns its follower only now; the new frame's own next link stays 0, which
    // ends the chain.
    if (!frames.empty()) PutU32(sqd, frames.back() + 4, at);
    sqd.insert(sqd.end(), frame.begin(), frame.end());
    if (frames.empty()) PutU32(sqd, 104, at);
    PutU32(sqd, 108, at);
    PutU32(sqd, 120, static_cast<std::uint32_t>(sqd.size()));
    // The new frame joins `frames` only at the end of Add, hence the + 1. The empty() and back()
    // calls above need that order too, as they mean the frame before this one.
    PutU32(sqd, 4, static_cast<std::uint32_t>(frames.size() + 1));
    // Numbers must be added in ascending order, but may leave gaps.
    PutU32(sqd, 20, id + 1);
    Bytes record(12, 0);
    PutU32(record, 0, at);
    PutU32(record, 4, id);
    sqi.insert(sqi.end(), record.begin(), record.end());
    frames.push_back(at);
  }
};

class SquishStressChecker : public ::testing::Test {
 protected:
  BaseContents Check(const Bytes& sqd, const Bytes& sqi) {
    test_helpers::WriteBytes(stem_ + ".sqd", sqd);
    test_helpers::WriteBytes(stem_ + ".sqi", sqi);
    return CheckSquishFiles(stem_);
  }
  // Must stay declared before stem_, which is initialised from it.
  test_helpers::TempDir dir_;
  std::string stem_ = dir_ / "base";
};

TEST_F(SquishStressChecker, ReadsASoundBaseWithItsMessagesAtTheirNumbers) {
  HandBase b;
  b.Add(1, {0, 0});
  // The gap after number 1 is sound: 5 is above the last number and below NextId, which is now 6.
  b.Add(5, {0, 1});
  const BaseContents sound = Check(b.sqd, b.sqi);
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(sound.problems.empty()) << sound.problems.front();
  EXPECT_EQ(sound.leftovers, 0);
  ASSERT_EQ(sound.live.size(), 2u);
  EXPECT_EQ(sound.live[1].number, 5);
  EXPECT_EQ(sound.live[1].subject, SubjectOf({0, 1}));
  EXPECT_EQ(sound.live[1].toName, ToNameOf({0, 1}));
  EXPECT_EQ(sound.live[1].text, TextOf({0, 1}));
  Reports reports;
  reports.saved = {{{0, 0}, 1}, {{0, 1}, 5}};
  const Verdict verdict = Compare(sound, reports);
  EXPECT_EQ(verdict.present, 2);
  EXPECT_EQ(verdict.wrongNumber, 0);
}

TEST_F(SquishStressChecker, NamesEveryKindOfDamage) {
  HandBase b;
  b.Add(1, {0, 0});
  b.Add(2, {0, 1});
  b.Add(3, {0, 2});
  const std::uint32_t second = b.frames[1];
  struct Damage {
    const char* what;
    std::size_t file;  // 0 .sqd, 1 .sqi
    std::size_t offset;
    std::uint32_t value;
  };
  // Each row overwrites one 32-bit value of a sound base with numbers 1 to 3 and NextId 4.
  // MessageCount 2 is damage and no leftover, because the record past it carries 3, a number
  // already given out. In the index the second record starts at 12 and its number at 16.
  const Damage damages[] = {
      {"MessageCount behind the index", 0, 4, 2},
      {"a back link that points elsewhere", 0, second + 8, b.frames[2]},
      {"a loop in the message chain", 0, b.frames[2] + 4, b.frames[0]},
      {"LastFrame not the end of the chain", 0, 108, second},
      {"a frame without its identifier", 0, second, 0x12345678},
      {"a message frame marked free", 0, second + 24, 1},
      {"a used length past the frame", 0, second + 16, 100000},
      {"an index record at another frame", 1, 12, b.frames[2]},
      {"numbers that do not ascend", 1, 12 + 4, 9},
      {"a number at NextId", 0, 20, 3},
      {"a free chain head at a message frame", 0, 112, second},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes sqd = b.sqd, sqi = b.sqi;
    PutU32(d.file == 0 ? sqd : sqi, d.offset, d.value);
    EXPECT_FALSE(Check(sqd, sqi).problems.empty());
  }

  // A save cut short before its base header: the last frame linked to the
  // new one, an index record of the next number, the frame past EndOfFrames.
  HandBase cut = b;
  cut.Add(4, {0, 3});
  // Keeps the header of `b`, with 3 messages, its old LastFrame and NextId 4, and takes only the
  // link and the new frame from `cut`.
  Bytes cutHeader = b.sqd;
  PutU32(cutHeader, b.frames[2] + 4, cut.frames[3]);
  cutHeader.insert(cutHeader.end(), cut.sqd.begin() + cut.frames[3], cut.sqd.end());
  const BaseContents torn0 = Check(cutHeader, cut.sqi);
  EXPECT_TRUE(torn0.problems.empty()) << torn0.problems.front();
  EXPECT_EQ(torn0.live.size(), 3u);
  // The link past LastFrame, index record 4 and the bytes past EndOfFrames are three pieces, which
  // the checker folds into one leftover.
  EXPECT_EQ(torn0.leftovers, 1) << "one save's pieces: " << torn0.figures;
  EXPECT_EQ(torn0.counterLag, 0);

  Bytes torn = b.sqd;
  // One changed bit in the text leaves every link and length intact, so only the comparison with
  // TextOf can notice it.
  torn[second + 28 + 238 + 3] ^= 1;
  Reports reports;
  reports.saved = {{{0, 0}, 1}, {{0, 1}, 2}, {{0, 2}, 3}};
  EXPECT_EQ(Compare(Check(torn, b.sqi), reports).damaged, 1);

  Bytes shortIndex = b.sqi;
  // Keeps two of the three 12-byte records, so message {0, 2} is no longer read although it was
  // reported saved.
  shortIndex.resize(24);
  const BaseContents lost = Check(b.sqd, shortIndex);
  EXPECT_FALSE(lost.problems.empty());
  EXPECT_EQ(Compare(lost, reports).missing, 1);

  Bytes cutShort = b.sqd;
  cutShort.resize(cutShort.size() + 100, 0);
  const BaseContents leftover = Check(cutShort, b.sqi);
  EXPECT_TRUE(leftover.problems.empty());
  EXPECT_EQ(leftover.leftovers, 1) << "bytes past EndOfFrames";
}

}  // namespace
}  // namespace stress
