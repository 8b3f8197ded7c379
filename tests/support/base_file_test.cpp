/*
 * Checks the functions that open, read, write, cut, lock and close a BaseFile by the DOS-style
 * status they return, 0 for success. InjectFault(n, error) makes the n-th file operation from then
 * on fail, and FileOperationCount tells how many were made since ClearFaults; together they make
 * retries visible. The retry policy is shared by the whole process, so the fixture restores it and
 * clears the faults around each of its tests. The lock tests use a second handle or a forked child
 * as the rival.
 */
#include "support/base_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "helpers/file_test_base.h"
#include "helpers/test_board.h"

namespace support {
namespace {

using test_helpers::FileTest;
using test_helpers::Sequence;

using test_helpers::Bytes;
namespace de = platform::dos_error;

class BaseFileTest : public FileTest {};

// Sequence(9) holds 1 to 9, so the byte at offset n is n + 1. The file is made in lower case and
// opened in upper case, so OpenShared has to find it whatever the case.
TEST_F(BaseFileTest, ReadsWritesAndCutsAtByteOffsets) {
  test_helpers::WriteBytes(Path("msgidx.bbs"), Sequence(9));
  BaseFile file;
  ASSERT_EQ(OpenShared(file, Path("MSGIDX.BBS")), 0);
  std::int64_t length = -1;
  EXPECT_EQ(ByteLength(file, length), 0);
  EXPECT_EQ(length, 9);
  std::uint8_t buffer[8] = {};
  // A count this read cannot give, so one left unset shows. Eight bytes asked for at offset 5 of 9
  // yield 9 - 5 = 4.
  std::uint32_t done = 99;
  EXPECT_EQ(ReadSomeAt(file, 5, buffer, 8, done), 0) << "a short read is no error";
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{6, 7, 8, 9}));
  EXPECT_EQ(ReadExactAt(file, 5, buffer, 5), de::kDiskRead) << "fewer bytes than asked for";
  EXPECT_EQ(ReadExactAt(file, 1, buffer, 2), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{2, 3}));
  const std::uint8_t patch[2] = {0xAA, 0xBB};
  EXPECT_EQ(WriteAt(file, 11, patch, 2), 0) << "past the end: the gap is zeros";
  EXPECT_EQ(CommitFile(file), 0);
  EXPECT_EQ(test_helpers::ReadBytes(Path("msgidx.bbs")), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0xAA, 0xBB}));
  EXPECT_EQ(CutAt(file, 3), 0);
  EXPECT_EQ(CloseIfOpen(file), 0);
  EXPECT_EQ(CloseIfOpen(file), de::kFileNotOpen);
  EXPECT_EQ(test_helpers::ReadBytes(Path("msgidx.bbs")), Sequence(3));
}

TEST_F(BaseFileTest, ReadOnlyModeRefusesWritesAndClosedFilesAnswer103) {
  test_helpers::WriteBytes(Path("BASE.SQD"), Sequence(4));
  BaseFile file;
  ASSERT_EQ(OpenShared(file, Path("BASE.SQD"), platform::kOpenReadDenyNone), 0);
  const std::uint8_t byte = 7;
  EXPECT_NE(WriteAt(file, 0, &byte, 1), 0);
  CloseIfOpen(file);

  std::uint8_t buffer[4];
  // Preset to a nonzero value, like length below, so the zeros expected later prove that a refused
  // call clears its output.
  std::uint32_t done = 7;
  std::int64_t length = 5;
  EXPECT_EQ(ReadSomeAt(file, 0, buffer, 1, done), de::kFileNotOpen);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(WriteAt(file, 0, buffer, 1), de::kFileNotOpen);
  EXPECT_EQ(ByteLength(file, length), de::kFileNotOpen);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(CutAt(file, 0), de::kFileNotOpen);
  EXPECT_EQ(CommitFile(file), de::kFileNotOpen);

  EXPECT_EQ(OpenShared(file, Path("NONE.SQD")), de::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(test_helpers::ReadBytes(Path("BASE.SQD")), Sequence(4));
}

TEST_F(BaseFileTest, CreateSharedMakesOnlyMissingFilesAndCreateUniqueNeverRepeats) {
  BaseFile file;
  ASSERT_EQ(CreateShared(file, Path("NEW.JLR")), 0);
  CloseIfOpen(file);
  EXPECT_EQ(CreateShared(file, Path("new.jlr")), de::kFileExists);
  BaseFile first, second;
  ASSERT_EQ(CreateUnique(first, dir_.path()), 0);
  ASSERT_EQ(CreateUnique(second, dir_.path() + "/"), 0);
  EXPECT_NE(first.name, second.name);
  EXPECT_EQ(first.name.substr(0, dir_.path().size()), dir_.path());
  CloseIfOpen(first);
  CloseIfOpen(second);
  EXPECT_EQ(test_helpers::ListDir(dir_.path()).size(), 3u);
}

// A file that retries repeats at once on "access denied"; one that does not
// makes a single attempt. Other errors are never retried.
TEST_F(BaseFileTest, AccessDeniedIsRetriedAtOnceOnlyWhereTheFileAsksForIt) {
  test_helpers::WriteBytes(Path("BASE.SQD"), Sequence(4));
  BaseFile file;
  // Only the first operation is denied, so the open succeeds on its second attempt. The default
  // delay is 100 ms, so a single wait between attempts would break the 50 ms limit below.
  platform::InjectFault(1, de::kAccessDenied);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenShared(file, Path("BASE.SQD"), platform::kOpenReadWriteDenyNone, Retry::kWhileDenied), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "no waiting";

  std::uint8_t buffer[4] = {};
  std::uint32_t done = 0;
  platform::InjectFault(1, de::kAccessDenied);  // the read at the offset
  EXPECT_EQ(ReadSomeAt(file, 0, buffer, 4, done), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Sequence(4));
  platform::InjectFault(1, de::kAccessDenied);
  EXPECT_EQ(WriteAt(file, 0, buffer, 4), 0);
  // With one fault queued a repeat would read the four bytes and return 0; getting the error back
  // proves there was no second attempt.
  platform::InjectFault(1, de::kDiskRead);
  EXPECT_EQ(ReadSomeAt(file, 0, buffer, 4, done), de::kDiskRead);
  CloseIfOpen(file);

  platform::InjectFault(1, de::kAccessDenied);
  EXPECT_EQ(OpenShared(file, Path("BASE.SQD")), de::kAccessDenied) << "one attempt";
  ASSERT_EQ(OpenShared(file, Path("BASE.SQD")), 0);
  // WriteAt takes no retry argument: it follows the mode the file was opened with, here the
  // default of one attempt.
  platform::InjectFault(1, de::kAccessDenied);
  EXPECT_EQ(WriteAt(file, 0, buffer, 4), de::kAccessDenied);
  CloseIfOpen(file);

  // The count includes the first attempt, so 1 leaves no repeat even for a file that asks for
  // retries.
  SetRetryPolicy(1, 0);
  platform::InjectFault(1, de::kAccessDenied);
  EXPECT_EQ(OpenShared(file, Path("BASE.SQD"), platform::kOpenReadWriteDenyNone, Retry::kWhileDenied),
            de::kAccessDenied)
      << "a single attempt allowed";
}

// Denied 149 times the 150th attempt gets through; denied 150 times the
// operation gives up with 5, and never tries a 151st time.
TEST_F(BaseFileTest, DeniedOperationsGiveUpAfterExactlyTheRetryCount) {
  test_helpers::WriteBytes(Path("BASE.SQI"), Sequence(4));
  std::uint8_t buffer[4] = {};
  std::uint32_t done = 0;
  BaseFile file;
  auto open = [&] { return OpenShared(file, Path("BASE.SQI"), platform::kOpenReadWriteDenyNone, Retry::kWhileDenied); };
  const struct {
    const char* name;
    bool onOpenFile;
    std::function<std::uint16_t()> attempt;
  } operations[] = {
      {"open", false, open},
      {"read", true, [&] { return ReadSomeAt(file, 0, buffer, 4, done); }},
      {"write", true, [&] { return WriteAt(file, 0, buffer, 4); }},
  };
  ASSERT_EQ(RetryCount(), 150);
  for (const auto& op : operations) {
    for (unsigned denials : {149u, 150u}) {
      SCOPED_TRACE(std::string(op.name) + " denied " + std::to_string(denials) + " times");
      // The file may still be open from the round before, so this also opens over an open
      // BaseFile. The open case then closes it again, while read and write need it open.
      ASSERT_EQ(open(), 0);
      if (!op.onOpenFile) CloseIfOpen(file);
      platform::ClearFaults();
      // Each fault hits one attempt. With 149 the last attempt goes through: status 0 after
      // min(150, 150) = 150 attempts. With 150 it is denied too: min(151, 150) = 150 and
      // kAccessDenied.
      for (unsigned n = 1; n <= denials; ++n) platform::InjectFault(n, de::kAccessDenied);
      const std::uint16_t status = op.attempt();
      const unsigned attempts = platform::FileOperationCount();
      platform::ClearFaults();
      EXPECT_EQ(status, denials < 150 ? 0 : de::kAccessDenied);
      EXPECT_EQ(attempts, std::min(denials + 1, 150u));
    }
  }
  CloseIfOpen(file);
}

TEST_F(BaseFileTest, LockHeldByAnotherHandleIsRefusedAfterTheRetries) {
  test_helpers::WriteBytes(Path("BASE.JHR"), Bytes(1024, 0));
  BaseFile holder, other;
  ASSERT_EQ(OpenShared(holder, Path("BASE.JHR")), 0);
  ASSERT_EQ(OpenShared(other, Path("base.jhr")), 0);
  // Two handles of one process must conflict here, so a lock belongs to its handle and not to the
  // process. The byte lies far beyond the 1024 in the file: a range need not exist to be locked.
  ASSERT_EQ(LockRange(holder, 0x7FFFFFFF, 1), 0);

  SetRetryPolicy(5, 20);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockRange(other, 0x7FFFFFFF, 1), de::kLockViolation);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(100)) << "five waits, the last one included";
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(LockRangeOnce(other, 0x7FFFFFFF, 1), de::kLockViolation);
  EXPECT_EQ(LockRange(other, 0x7FFFFFFE, 1), 0) << "the byte beside it is free";

  SetRetryPolicy(kRetryCount, 0);
  platform::ClearFaults();
  EXPECT_EQ(LockRange(other, 0x7FFFFFFF, 1), de::kLockViolation);
  EXPECT_EQ(platform::FileOperationCount(), 150u) << "150 attempts in all";

  EXPECT_EQ(UnlockRange(holder, 0x7FFFFFFF, 1), 0);
  EXPECT_EQ(LockRange(other, 0x7FFFFFFF, 1), 0);
  CloseIfOpen(holder);
  CloseIfOpen(other);
}

TEST_F(BaseFileTest, LockHeldByAnotherProcessIsRefusedUntilItLetsGo) {
  test_helpers::WriteBytes(Path("MSGINFO.BBS"), Bytes(406, 0));
  // ready carries the child's 'L' or 'F' to the parent and finish the parent's leave to go on, so
  // the child holds the lock before the parent first tries for it.
  int ready[2], finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BaseFile file;
    char result = OpenShared(file, Path("MSGINFO.BBS")) == 0 && LockRangeOnce(file, 100, 1) == 0 ? 'L' : 'F';
    (void)!write(ready[1], &result, 1);
    char done;
    (void)!read(finish[0], &done, 1);
    usleep(60 * 1000);  // let go while the parent is already waiting
    // _exit skips the destructors, so the child does not delete the folder the parent still uses.
    // The end of the process closes the file and so drops the lock.
    _exit(0);
  }
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  ASSERT_EQ(result, 'L');

  BaseFile file;
  ASSERT_EQ(OpenShared(file, Path("MSGINFO.BBS")), 0);
  SetRetryPolicy(3, 5);
  EXPECT_EQ(LockRange(file, 100, 1), de::kLockViolation);

  ASSERT_EQ(write(finish[1], "x", 1), 1);
  // Allows up to 150 * 10 ms = 1.5 s of waiting, well over the child's 60 ms.
  SetRetryPolicy(150, 10);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockRange(file, 100, 1), 0) << "the lock is taken once the other process lets go";
  // Less than 60 ms is asked for, as the child may begin its sleep before start is taken.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  int status = 0;
  waitpid(child, &status, 0);
  CloseIfOpen(file);
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

// kInvalidFunction is turned into 0 for locking and unlocking alike, so a 0 does not prove that
// the range is locked. kInvalidHandle from an unlock still comes through.
TEST_F(BaseFileTest, InvalidFunctionFromTheLockCallsCountsAsSuccess) {
  test_helpers::WriteBytes(Path("BASE.JHR"), Bytes(4, 0));
  BaseFile file;
  ASSERT_EQ(OpenShared(file, Path("BASE.JHR")), 0);
  platform::InjectFault(1, de::kInvalidFunction);
  EXPECT_EQ(LockRange(file, 0, 1), 0);
  platform::InjectFault(1, de::kInvalidFunction);
  EXPECT_EQ(LockRangeOnce(file, 0, 1), 0);
  platform::InjectFault(1, de::kInvalidFunction);
  EXPECT_EQ(UnlockRange(file, 0, 1), 0);
  platform::InjectFault(1, de::kInvalidHandle);
  EXPECT_EQ(UnlockRange(file, 0, 1), de::kInvalidHandle) << "no retry on unlock";
  CloseIfOpen(file);
}

// Runs without the fixture, so it resets the policy itself at both ends; otherwise 3 and 7 would
// stay in force in the process.
TEST(RetryPolicy, DefaultsAndReset) {
  ResetRetryPolicy();
  EXPECT_EQ(RetryCount(), 150);
  EXPECT_EQ(RetryDelay(), 100);
  SetRetryPolicy(3, 7);
  EXPECT_EQ(RetryCount(), 3);
  EXPECT_EQ(RetryDelay(), 7);
  ResetRetryPolicy();
  EXPECT_EQ(RetryCount(), kRetryCount);
}

}  // namespace
}  // namespace support
