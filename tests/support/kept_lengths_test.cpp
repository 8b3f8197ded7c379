/*
 * Checks that file lengths are kept only between Hold and Release, and asked of the file at other
 * times. Within that span LengthOf measures a file once, and Wrote, Cut and Learnt then keep the
 * figure current. The tests change files behind the object's back with GrowElsewhere, and compare
 * FileOperationCount, to tell a kept length from a measured one. They lock no file themselves:
 * calling Hold is enough to start the keeping.
 */
#include "support/kept_lengths.h"

#include <gtest/gtest.h>

#include "helpers/file_test_base.h"

namespace support {
namespace {

using test_helpers::FileTest;
using test_helpers::Sequence;

namespace de = platform::dos_error;
using test_helpers::Bytes;

class KeptLengthsTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    test_helpers::WriteBytes(Path("BASE.JDT"), Sequence(9));
    test_helpers::WriteBytes(Path("BASE.JHR"), Sequence(4));
    ASSERT_EQ(OpenShared(text_, Path("BASE.JDT")), 0);
    ASSERT_EQ(OpenShared(header_, Path("BASE.JHR")), 0);
  }
  void TearDown() override {
    CloseIfOpen(text_);
    CloseIfOpen(header_);
    FileTest::TearDown();
  }
  // What another program does to the file between our calls.
  void GrowElsewhere(const char* name, std::size_t to) { test_helpers::WriteBytes(Path(name), Sequence(to)); }
  // The length starts at -1, which no file can have, so a query that leaves it unset shows.
  std::int64_t Length(KeptLengths& lengths, BaseFile& file) {
    std::int64_t length = -1;
    EXPECT_EQ(lengths.LengthOf(file, length), 0);
    return length;
  }

  BaseFile text_, header_, other_;
  // Is given the addresses of the two files, so it is declared after them and destroyed before
  // them. other_ is not passed: it plays the file outside the set.
  KeptLengths lengths_{&text_, &header_};
};

TEST_F(KeptLengthsTest, WithoutTheLockEveryQueryAsksTheFile) {
  EXPECT_EQ(Length(lengths_, text_), 9);
  // Only reports a write that would end at offset 50; nothing reaches the file, which still has 9
  // bytes.
  lengths_.Wrote(text_, 50, true);
  EXPECT_FALSE(lengths_.Known(text_));
  GrowElsewhere("BASE.JDT", 12);
  EXPECT_EQ(Length(lengths_, text_), 12) << "another program's growth is seen";
  EXPECT_EQ(lengths_.Cut(text_, 5), 0);
  EXPECT_FALSE(lengths_.Known(text_)) << "a cut outside the lock keeps nothing";
  lengths_.Learnt(text_, 1);
  EXPECT_FALSE(lengths_.Known(text_)) << "nor does a length learnt from a read";
  GrowElsewhere("BASE.JDT", 7);
  EXPECT_EQ(Length(lengths_, text_), 7);
}

// Under the lock the first query measures, and the length then follows our
// own writes and cuts alone, file by file, until the lock goes.
TEST_F(KeptLengthsTest, UnderTheLockLengthsFollowOurOwnWritesAndCuts) {
  lengths_.Hold();
  EXPECT_FALSE(lengths_.Known(text_));
  EXPECT_EQ(Length(lengths_, text_), 9);
  EXPECT_TRUE(lengths_.Known(text_));
  EXPECT_FALSE(lengths_.Known(header_)) << "each file is measured when first asked";
  GrowElsewhere("BASE.JDT", 11);  // not what happens under a lock: shows the length is kept
  const unsigned before = platform::FileOperationCount();
  EXPECT_EQ(Length(lengths_, text_), 9);
  EXPECT_EQ(platform::FileOperationCount(), before) << "a kept length costs no call";
  // The kept length becomes the larger of itself and the end of the write: max(9, 6) = 9 here,
  // then max(9, 20) = 20.
  lengths_.Wrote(text_, 6, true);
  EXPECT_EQ(Length(lengths_, text_), 9) << "a write inside the file leaves its length";
  lengths_.Wrote(text_, 20, true);
  EXPECT_EQ(Length(lengths_, text_), 20);
  EXPECT_EQ(lengths_.Cut(text_, 3), 0);
  EXPECT_EQ(Length(lengths_, text_), 3);
  EXPECT_EQ(test_helpers::ReadBytes(Path("BASE.JDT")), Sequence(3));
  EXPECT_EQ(Length(lengths_, header_), 4);
  EXPECT_EQ(Length(lengths_, header_), 4);
  lengths_.Release();
  EXPECT_FALSE(lengths_.Known(text_));
  GrowElsewhere("BASE.JDT", 8);
  EXPECT_EQ(Length(lengths_, text_), 8) << "after the lock the file is asked again";
  // The header's length was 4 under the first lock, so the 10 below shows that nothing was carried
  // over.
  lengths_.Hold();
  GrowElsewhere("BASE.JHR", 10);
  EXPECT_EQ(Length(lengths_, header_), 10) << "a new lock measures anew";
  const unsigned asked = platform::FileOperationCount();
  // Nothing has measured text_ since this Hold, so only Learnt can supply the 8 without a file
  // operation.
  lengths_.Learnt(text_, 8);
  EXPECT_EQ(Length(lengths_, text_), 8) << "a length learnt from a read is kept as if asked";
  EXPECT_EQ(platform::FileOperationCount(), asked);
}

TEST_F(KeptLengthsTest, FailuresAndForgetLeaveTheLengthToBeAskedAgain) {
  lengths_.Hold();
  EXPECT_EQ(Length(lengths_, text_), 9);
  EXPECT_EQ(Length(lengths_, header_), 4);
  // Only the file of the failed write loses its length; the header's stays.
  lengths_.Wrote(text_, 30, false);
  EXPECT_FALSE(lengths_.Known(text_)) << "a failed write may have gone part way";
  EXPECT_TRUE(lengths_.Known(header_));
  GrowElsewhere("BASE.JDT", 13);
  EXPECT_EQ(Length(lengths_, text_), 13);

  // The fault hits the cut. How long the file is after a failed cut is not known, so the 13 kept
  // just above is dropped.
  platform::InjectFault(1, de::kAccessDenied);
  EXPECT_NE(lengths_.Cut(text_, 2), 0);
  EXPECT_FALSE(lengths_.Known(text_));
  platform::InjectFault(1, de::kAccessDenied);
  std::int64_t length = 0;
  EXPECT_NE(lengths_.LengthOf(text_, length), 0);
  EXPECT_FALSE(lengths_.Known(text_)) << "a failed query keeps nothing";

  lengths_.Forget();
  // Forget drops the lengths but not the hold, so the header is measured afresh while the lock
  // still counts as held.
  EXPECT_TRUE(lengths_.Holding());
  EXPECT_FALSE(lengths_.Known(header_));
  GrowElsewhere("BASE.JHR", 6);
  EXPECT_EQ(Length(lengths_, header_), 6);

  // A file outside the set is asked every time, and nothing is noted for it.
  test_helpers::WriteBytes(Path("BASE.JDX"), Sequence(8));
  ASSERT_EQ(OpenShared(other_, Path("BASE.JDX")), 0);
  EXPECT_EQ(Length(lengths_, other_), 8);
  lengths_.Wrote(other_, 40, true);
  EXPECT_FALSE(lengths_.Known(other_));
  GrowElsewhere("BASE.JDX", 16);
  EXPECT_EQ(Length(lengths_, other_), 16);
  CloseIfOpen(other_);
}

}  // namespace
}  // namespace support
