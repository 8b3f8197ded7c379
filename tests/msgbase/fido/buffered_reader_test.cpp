// The buffered reader: one window, writes reaching the disk only on flush,
// move or close, and a random mix of reads and writes agreeing with a plain
// model of the file.
#include "msgbase/fido/buffered_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "helpers/file_test_base.h"
#include "platform/dos_file.h"

namespace {

using msgbase::BufferedReader;
using test_helpers::Bytes;
using test_helpers::ReadBytes;
using test_helpers::WriteBytes;

class BufferedReaderTest : public test_helpers::FileTest {};

// Creating the file is the default. With Missing::kFail the open fails, the error can be read from
// Error(), and no file is left under that name.
TEST_F(BufferedReaderTest, OpeningAMissingNameMakesAnEmptyFileUnlessAskedNotTo) {
  BufferedReader reader(100);
  ASSERT_TRUE(reader.OpenFile(Path("new.msg"), platform::kOpenReadWriteDenyNone));
  EXPECT_EQ(reader.FileLength(), 0);
  EXPECT_TRUE(test_helpers::Exists(Path("new.msg")));
  EXPECT_TRUE(reader.CloseFile());

  BufferedReader other(100);
  EXPECT_FALSE(other.OpenFile(Path("absent.msg"), platform::kOpenReadWriteDenyNone, BufferedReader::Missing::kFail));
  EXPECT_EQ(other.Error(), platform::dos_error::kFileNotFound);
  EXPECT_FALSE(test_helpers::Exists(Path("absent.msg")));
}

TEST_F(BufferedReaderTest, ReadsNearAndAtTheEndComeUpShortWithoutFailing) {
  WriteBytes(Path("f"), test_helpers::Sequence(100));
  BufferedReader reader(40);
  ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
  std::uint8_t buffer[10] = {};
  // Starts at a value no read here can return, so a call that forgets to set the count is caught.
  std::uint32_t got = 99;
  // Five bytes are left from offset 95 of 100, so a request for ten gets five and still succeeds.
  // The sequence starts at 1, which puts 96 at offset 95.
  ASSERT_TRUE(reader.MoveTo(95));
  EXPECT_TRUE(reader.ReadBlock(buffer, 10, got));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(buffer[0], 96);
  EXPECT_EQ(buffer[4], 100);
  ASSERT_TRUE(reader.MoveTo(100));
  EXPECT_TRUE(reader.ReadBlock(buffer, 10, got));
  EXPECT_EQ(got, 0u);
  // Across two windows of 40.
  Bytes all(100);
  // The request is larger than the window, 100 against 40, so a single ReadBlock has to refill it
  // on the way. The move is needed because the last read left the position at the end.
  ASSERT_TRUE(reader.MoveTo(0));
  EXPECT_TRUE(reader.ReadBlock(all.data(), 100, got));
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(all, test_helpers::Sequence(100));
}

TEST_F(BufferedReaderTest, AppendedBytesStayInTheWindowUntilCloseOrAMove) {
  BufferedReader reader(4000);
  ASSERT_TRUE(reader.OpenFile(Path("m"), platform::kOpenReadWriteDenyNone));
  const Bytes header(190, 0xAB);
  ASSERT_TRUE(reader.WriteBlock(header.data(), 190));
  for (int i = 0; i < 50; ++i) {
    const auto ch = static_cast<std::uint8_t>('a' + i % 26);
    ASSERT_TRUE(reader.WriteBlock(&ch, 1));
    // The header's 190 bytes and the 50 single ones make 240, far below the window of 4000, so the
    // valid length grows by one each time and nothing forces a flush.
    EXPECT_EQ(reader.ValidLength(), 191u + static_cast<unsigned>(i));
  }
  EXPECT_TRUE(ReadBytes(Path("m")).empty()) << "nothing reached the disk yet";
  ASSERT_TRUE(reader.CloseFile());
  const Bytes disk = ReadBytes(Path("m"));
  ASSERT_EQ(disk.size(), 240u);
  EXPECT_EQ(disk[189], 0xAB);
  EXPECT_EQ(disk[190], 'a');
  // The last character has i = 49, and 49 % 26 = 23 gives 'x'.
  EXPECT_EQ(disk[239], 'a' + 49 % 26);
}

TEST_F(BufferedReaderTest, AWriteElsewhereFlushesFirstThenFillsTheNewWindow) {
  WriteBytes(Path("f"), test_helpers::Sequence(12000));
  BufferedReader reader(4000);
  ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
  const std::uint8_t far[3] = {0xEE, 0xEE, 0xEE};
  ASSERT_TRUE(reader.MoveTo(10000));
  ASSERT_TRUE(reader.WriteBlock(far, 3));
  // The file is read separately from the reader, so the old byte here shows that the write is held
  // in memory only.
  EXPECT_EQ(ReadBytes(Path("f"))[10000], test_helpers::Sequence(12000)[10000]) << "still in the window";
  const std::uint8_t near = 0x11;
  ASSERT_TRUE(reader.MoveTo(5));
  ASSERT_TRUE(reader.WriteBlock(&near, 1));
  EXPECT_EQ(ReadBytes(Path("f"))[10000], 0xEE) << "the dirty window went out before the move";
  // The window begins exactly at the offset written, not at a rounded one. It holds 4000 valid
  // bytes after a one-byte write, so the neighbours from offset 6 on keep their old values when
  // the window is flushed.
  EXPECT_EQ(reader.WindowStart(), 5);
  EXPECT_EQ(reader.ValidLength(), 4000u) << "the new window was filled before the change";
  ASSERT_TRUE(reader.CloseFile());
  Bytes expected = test_helpers::Sequence(12000);
  expected[10000] = expected[10001] = expected[10002] = 0xEE;
  expected[5] = 0x11;
  EXPECT_EQ(ReadBytes(Path("f")), expected);
}

TEST_F(BufferedReaderTest, AWriteOfMoreThanAWindowDoesNotReadTheFile) {
  WriteBytes(Path("f"), test_helpers::Sequence(300));
  BufferedReader reader(100);
  ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
  const Bytes big(250, 0x55);
  // Starts the count of file operations afresh, so that opening the file is not included in the
  // check below.
  platform::ClearFaults();
  ASSERT_TRUE(reader.MoveTo(20));
  // 100 bytes fill the window exactly. Every old byte in it would be replaced, so there is nothing
  // to read first, and the data can wait in memory.
  ASSERT_TRUE(reader.WriteBlock(big.data(), 100));
  EXPECT_EQ(platform::FileOperationCount(), 0u) << "a whole window written needs no fill";
  EXPECT_EQ(reader.ValidLength(), 100u);
  ASSERT_TRUE(reader.MoveTo(120));
  // Continues where the first write ended, but with 150 bytes, more than one window holds.
  // Together the two writes cover offsets 20 to 269, and the last 30 bytes of the file must
  // survive.
  ASSERT_TRUE(reader.WriteBlock(big.data(), 150));
  ASSERT_TRUE(reader.CloseFile());
  Bytes expected = test_helpers::Sequence(300);
  for (std::size_t i = 20; i < 270; ++i) expected[i] = 0x55;
  EXPECT_EQ(ReadBytes(Path("f")), expected);
}

TEST_F(BufferedReaderTest, MovingPastTheDataFillsTheGapWithZerosNotOldWindowBytes) {
  BufferedReader reader(100);
  ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
  const Bytes ones(50, 0x77);
  ASSERT_TRUE(reader.WriteBlock(ones.data(), 50));
  ASSERT_TRUE(reader.CloseFile());
  // The window of a new open still holds the old bytes in memory.
  WriteBytes(Path("g"), {});
  // The same reader is used again on purpose: its memory was last filled with 0x77, which would
  // show up in the gap if it were not cleared.
  ASSERT_TRUE(reader.OpenFile(Path("g"), platform::kOpenReadWriteDenyNone));
  const std::uint8_t end = 0x99;
  // Offset 40 lies past the end of an empty file but within a window of 100, so bytes 0 to 39 are
  // never written by the caller and must come out as zeros.
  ASSERT_TRUE(reader.MoveTo(40));
  ASSERT_TRUE(reader.WriteBlock(&end, 1));
  ASSERT_TRUE(reader.CloseFile());
  Bytes expected(41, 0);
  expected[40] = 0x99;
  EXPECT_EQ(ReadBytes(Path("g")), expected);
}

TEST_F(BufferedReaderTest, AReadOfAFileThatShrankEnds) {
  WriteBytes(Path("f"), test_helpers::Sequence(500));
  BufferedReader reader(100);
  ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
  WriteBytes(Path("f"), test_helpers::Sequence(150));  // another program cut it
  Bytes buffer(500);
  std::uint32_t got = 0;
  // The file had 500 bytes when it was opened and has 150 now. The read must stop when no more
  // bytes arrive instead of trying for the other 350, and a short count is not an error.
  EXPECT_TRUE(reader.ReadBlock(buffer.data(), 500, got));
  EXPECT_EQ(got, 150u);
}

TEST_F(BufferedReaderTest, AFailedFlushKeepsTheWindowAndCloseTellsIt) {
  BufferedReader reader(100);
  ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
  const Bytes data(60, 0x42);
  ASSERT_TRUE(reader.WriteBlock(data.data(), 60));
  // Makes the next file operation fail. Nothing has been written yet, so that operation is the
  // flush which the move to 500, outside the window, has to do first.
  platform::InjectFault(1, platform::dos_error::kDiskWrite);
  EXPECT_FALSE(reader.MoveTo(500)) << "the move needs the flush that failed";
  EXPECT_TRUE(reader.Dirty());
  EXPECT_EQ(reader.WindowStart(), 0);
  EXPECT_EQ(reader.ValidLength(), 60u);
  const std::uint8_t more = 1;
  EXPECT_FALSE(reader.WriteBlock(&more, 1)) << "nothing more is taken after a failure";
  // The fault hits only one operation, so the flush at close succeeds and the 60 bytes reach the
  // disk. The close still returns false, because the earlier error is kept until the caller has
  // been told.
  EXPECT_FALSE(reader.CloseFile());
  EXPECT_EQ(reader.Error(), platform::dos_error::kDiskWrite);
  EXPECT_EQ(ReadBytes(Path("f")), data) << "the kept window went out at close";
}

// Random reads and writes at random offsets, against a plain copy of the file.
TEST_F(BufferedReaderTest, AgreesWithAPlainModelOverRandomReadsAndWrites) {
  // A fixed seed gives the same steps on each run, so a failure can be repeated.
  std::mt19937 random(20261224);
  // The smallest window forces constant refills and flushes, while the largest is bigger than the
  // file of 3000 bytes at the start.
  for (std::uint32_t capacity : {7u, 64u, 4000u}) {
    SCOPED_TRACE("window " + std::to_string(capacity));
    Bytes model = test_helpers::Sequence(3000);
    WriteBytes(Path("f"), model);
    BufferedReader reader(capacity);
    ASSERT_TRUE(reader.OpenFile(Path("f"), platform::kOpenReadWriteDenyNone));
    for (int step = 0; step < 3000; ++step) {
      // Offsets reach up to 49 bytes past the end, so reads beyond the data and writes that leave
      // a gap both occur.
      const auto offset = static_cast<std::size_t>(random() % (model.size() + 50));
      // With a window of 7 the counts run from 0 to 16: nothing, part of a window, a whole one,
      // and more than two.
      const auto count = static_cast<std::uint32_t>(random() % (capacity * 2 + 3));
      ASSERT_TRUE(reader.MoveTo(static_cast<std::int64_t>(offset)));
      if (random() % 2 == 0) {
        Bytes got(count);
        std::uint32_t done = 0;
        ASSERT_TRUE(reader.ReadBlock(got.data(), count, done));
        // A read past the end gives 0 bytes, and one that crosses the end gives what is left. The
        // test for the offset comes first because the subtraction is unsigned and would wrap.
        const std::size_t expected = offset >= model.size() ? 0 : std::min<std::size_t>(count, model.size() - offset);
        ASSERT_EQ(done, expected) << "step " << step;
        // The offset is limited to the model's size so that the iterator stays within it; done is
        // 0 in that case.
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + done,
                               model.begin() + static_cast<long>(std::min(offset, model.size()))))
            << "step " << step;
      } else {
        Bytes data(count);
        for (auto& b : data) b = static_cast<std::uint8_t>(random());
        ASSERT_TRUE(reader.WriteBlock(data.data(), count));
        // The model grows as the file should, with zeros in any gap. A write of no bytes past the
        // end must not lengthen the file, hence the test of count.
        if (count > 0 && offset + count > model.size()) model.resize(offset + count, 0);
        std::copy(data.begin(), data.end(), model.begin() + static_cast<long>(offset));
      }
    }
    // The last writes may still be in the window, so the file can be compared with the model only
    // after the close.
    ASSERT_TRUE(reader.CloseFile());
    EXPECT_EQ(ReadBytes(Path("f")), model);
  }
}

}  // namespace
