#include "support/shared_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <functional>

#include "support_lib/test_board.h"

namespace support {
namespace {

using testing_board::Bytes;
namespace fs = std::filesystem;

std::size_t OpenDescriptorCount() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

Bytes Sequence(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    ResetRetryPolicy();
    OpenMode = platform::kOpenReadWriteCompat;
    LastFileError = 0;
  }
  void TearDown() override {
    platform::ClearFaults();
    ResetRetryPolicy();
  }
  std::string Path(std::string_view relative) const { return dir_ / relative; }
  testing_board::TempDir dir_;
};

// ---- named-file helpers ----

TEST_F(SharedFileTest, ReadFromFileOfAMissingFileIs8888AndOpensNothing) {
  std::size_t before = OpenDescriptorCount();
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(ReadFromFile(Path("MISSING.DAT"), buffer, 4), kReadFromFileMissing);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_FALSE(testing_board::Exists(Path("MISSING.DAT")));
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(OpenMode, platform::kOpenReadWriteCompat) << "nothing was opened, so the mode was not touched";
}

TEST_F(SharedFileTest, ReadFromFileReadsTheBlockAtTheOffsetReadOnly) {
  testing_board::WriteBytes(Path("lastread.sql"), Sequence(16));
  fs::permissions(Path("lastread.sql"), fs::perms::owner_read);
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(ReadFromFile(Path("LASTREAD.SQL"), buffer, 4, 8), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{9, 10, 11, 12}));
  EXPECT_EQ(OpenMode, platform::kOpenReadDenyNone);
  EXPECT_EQ(ReadFromFile(Path("lastread.sql"), buffer, 4), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(SharedFileTest, ReadFromFilePastTheEndIsAReadErrorAndClosesTheFile) {
  testing_board::WriteBytes(Path("MSGINFO.BBS"), Sequence(10));
  std::size_t before = OpenDescriptorCount();
  std::uint8_t buffer[406] = {};
  EXPECT_EQ(ReadFromFile(Path("MSGINFO.BBS"), buffer, sizeof buffer), platform::dos_error::kDiskRead);
  EXPECT_EQ(ReadFromFile(Path("MSGINFO.BBS"), buffer, 4, 8), platform::dos_error::kDiskRead);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(SharedFileTest, WriteToFileCreatesOrWritesOverWithoutShortening) {
  EXPECT_EQ(WriteToFile(Path("NEW.JLR"), nullptr, 0), 0);
  EXPECT_TRUE(testing_board::Exists(Path("NEW.JLR")));
  EXPECT_EQ(testing_board::ReadBytes(Path("NEW.JLR")), Bytes{});
  EXPECT_EQ(OpenMode, platform::kOpenReadWriteDenyNone);

  testing_board::WriteBytes(Path("base.jhr"), Sequence(8, 0xA0));
  const std::uint8_t head[3] = {1, 2, 3};
  EXPECT_EQ(WriteToFile(Path("BASE.JHR"), head, 3), 0);
  const std::uint8_t inner[2] = {0x55, 0x66};
  EXPECT_EQ(WriteToFile(Path("base.jhr"), inner, 2, 5), 0);
  EXPECT_EQ(testing_board::ReadBytes(Path("base.jhr")), (Bytes{1, 2, 3, 0xA3, 0xA4, 0x55, 0x66, 0xA7}));
  EXPECT_EQ(WriteToFile(Path("base.jhr"), nullptr, 0), 0);
  EXPECT_EQ(testing_board::ReadBytes(Path("base.jhr")).size(), 8u) << "an empty write changes nothing";

  const std::uint8_t tail[2] = {7, 8};
  EXPECT_EQ(WriteToFile(Path("LastRead"), tail, 2, 4), 0) << "a missing file is created and the gap is zeros";
  EXPECT_EQ(testing_board::ReadBytes(Path("LastRead")), (Bytes{0, 0, 0, 0, 7, 8}));
}

TEST_F(SharedFileTest, WriteToFileInAMissingFolderFails) {
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(WriteToFile(Path("nowhere/FILE.DAT"), data, 1), platform::dos_error::kPathNotFound);
}

// Every operation of a call is made to fail in turn; whatever fails, the
// call either reports it or still gets its work done, and it leaves no
// handle open (a failing close itself aside).
void ExpectEveryFailureReportedAndClosed(const std::function<std::uint16_t()>& call,
                                         const std::function<void()>& prepare,
                                         const std::function<void()>& checkDone) {
  prepare();
  platform::ClearFaults();
  ASSERT_EQ(call(), 0);
  checkDone();
  const unsigned operations = platform::FileOperationCount();
  ASSERT_GE(operations, 3u);
  for (unsigned n = 1; n < operations; ++n) {
    SCOPED_TRACE(n);
    prepare();
    std::size_t before = OpenDescriptorCount();
    platform::ClearFaults();
    platform::InjectFault(n, platform::dos_error::kHardwareFailure);
    std::uint16_t status = call();
    platform::ClearFaults();
    if (status == 0) checkDone();
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  // A close that fails is reported too.
  prepare();
  platform::ClearFaults();
  platform::InjectFault(operations, platform::dos_error::kHardwareFailure);
  EXPECT_EQ(call(), platform::dos_error::kHardwareFailure);
  platform::ClearFaults();
}

TEST_F(SharedFileTest, ReadFromFileClosesItsHandleOnEveryFailure) {
  testing_board::WriteBytes(Path("DATA.BIN"), Sequence(32));
  std::uint8_t buffer[8] = {};
  ExpectEveryFailureReportedAndClosed([&] { return ReadFromFile(Path("DATA.BIN"), buffer, 8, 4); }, [] {},
                                      [&] { EXPECT_EQ(Bytes(buffer, buffer + 8), Sequence(8, 5)); });
}

TEST_F(SharedFileTest, WriteToFileClosesItsHandleOnEveryFailure) {
  const Bytes data = Sequence(8, 0xF0);
  Bytes expected = Sequence(32);
  std::copy(data.begin(), data.end(), expected.begin() + 4);
  ExpectEveryFailureReportedAndClosed([&] { return WriteToFile(Path("DATA.BIN"), data.data(), 8, 4); },
                                      [&] { testing_board::WriteBytes(Path("DATA.BIN"), Sequence(32)); },
                                      [&] { EXPECT_EQ(testing_board::ReadBytes(Path("DATA.BIN")), expected); });
  Bytes fresh(12, 0);
  std::copy(data.begin(), data.end(), fresh.begin() + 4);
  ExpectEveryFailureReportedAndClosed([&] { return WriteToFile(Path("NEW.BIN"), data.data(), 8, 4); },
                                      [&] { fs::remove(Path("NEW.BIN")); },
                                      [&] { EXPECT_EQ(testing_board::ReadBytes(Path("NEW.BIN")), fresh); });
}

TEST_F(SharedFileTest, ExtendFileClosesItsHandleOnEveryFailure) {
  Bytes expected = Sequence(100);
  expected.resize(20000, 0);
  ExpectEveryFailureReportedAndClosed([&] { return ExtendFile(Path("GROW.BIN"), 20000); },
                                      [&] { testing_board::WriteBytes(Path("GROW.BIN"), Sequence(100)); },
                                      [&] { EXPECT_EQ(testing_board::ReadBytes(Path("GROW.BIN")), expected); });
}

// The sizes a growing file is left at when one of its operations fails show
// the blocks it was written in.
std::set<std::uintmax_t> SizesOnTheWay(const std::string& path, std::int32_t newSize, const Bytes& start) {
  std::set<std::uintmax_t> sizes;
  testing_board::WriteBytes(path, start);
  platform::ClearFaults();
  EXPECT_EQ(ExtendFile(path, newSize), 0);
  const unsigned operations = platform::FileOperationCount();
  for (unsigned n = 1; n < operations; ++n) {
    testing_board::WriteBytes(path, start);
    platform::ClearFaults();
    platform::InjectFault(n, platform::dos_error::kDiskWrite);
    std::uint16_t status = ExtendFile(path, newSize);
    platform::ClearFaults();
    if (status != 0) sizes.insert(fs::file_size(path));
  }
  return sizes;
}

TEST_F(SharedFileTest, ExtendFileWritesZerosIn8000ByteBlocks) {
  EXPECT_EQ(SizesOnTheWay(Path("A.SQL"), 20000, {}), (std::set<std::uintmax_t>{0, 8000, 16000}));
  EXPECT_EQ(SizesOnTheWay(Path("B.SQL"), 8000, {}), (std::set<std::uintmax_t>{0}));
  EXPECT_EQ(SizesOnTheWay(Path("C.SQL"), 8004, Sequence(4)), (std::set<std::uintmax_t>{4}));
  EXPECT_EQ(SizesOnTheWay(Path("D.SQL"), 8005, Sequence(4)), (std::set<std::uintmax_t>{4, 8004}));

  fs::remove(Path("E.SQL"));
  OpenMode = platform::kOpenReadWriteCompat;
  EXPECT_EQ(ExtendFile(Path("E.SQL"), 20000), 0) << "a missing file is created";
  EXPECT_EQ(testing_board::ReadBytes(Path("E.SQL")), Bytes(20000, 0));
  EXPECT_EQ(OpenMode, platform::kOpenReadWriteDenyNone) << "left set for the next open";

  testing_board::WriteBytes(Path("F.SQL"), Sequence(6));
  EXPECT_EQ(ExtendFile(Path("F.SQL"), 10), 0);
  EXPECT_EQ(testing_board::ReadBytes(Path("F.SQL")), (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}));
}

TEST_F(SharedFileTest, ExtendFileNeverCuts) {
  const Bytes longer = Sequence(300);
  for (std::int32_t newSize : {300, 299, 0, -1, -2147483647 - 1}) {
    testing_board::WriteBytes(Path("LONG.BIN"), longer);
    EXPECT_EQ(ExtendFile(Path("LONG.BIN"), newSize), 0) << newSize;
    EXPECT_EQ(testing_board::ReadBytes(Path("LONG.BIN")), longer) << newSize;
  }
}

TEST_F(SharedFileTest, FileFoundFindsFilesNotFolders) {
  testing_board::WriteText(Path("areas.tlm"), "x");
  testing_board::MakeDirs(Path("MAIL"));
  EXPECT_TRUE(FileFound(Path("areas.tlm")));
  EXPECT_TRUE(FileFound(Path("AREAS.TLM")));
  EXPECT_FALSE(FileFound(Path("MAIL")));
  EXPECT_FALSE(FileFound(Path("MAIL/")));
  EXPECT_FALSE(FileFound(Path("OTHER.TLM")));
  EXPECT_FALSE(FileFound(""));
  // The NUL device shows in every existing folder, with either separator.
  EXPECT_TRUE(FileFound(Path("MAIL/Nul")));
  EXPECT_TRUE(FileFound(Path("mail\\NUL")));
  EXPECT_TRUE(FileFound(dir_.path() + "/nul"));
  EXPECT_FALSE(FileFound(Path("NOWHERE/Nul")));
  EXPECT_FALSE(FileFound(Path("areas.tlm/Nul")));
}

TEST_F(SharedFileTest, SizeByName) {
  testing_board::WriteBytes(Path("MSGHDR.BBS"), Bytes(187, 0));
  testing_board::WriteBytes(Path("EMPTY"), {});
  EXPECT_EQ(SizeByName(Path("msghdr.bbs")), 187);
  EXPECT_EQ(SizeByName(Path("EMPTY")), 0);
  EXPECT_EQ(SizeByName(Path("MISSING")), -1);
  EXPECT_EQ(SizeByName(Path("NOWHERE/MISSING")), -1);
  EXPECT_EQ(SizeByName(""), -1);
}

TEST_F(SharedFileTest, TempFileNameHandsOutAnEmptyFileOfItsOwn) {
  std::string first = TempFileName(dir_.path());
  std::string second = TempFileName(dir_.path() + "/");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, dir_.path().size() + 1), dir_.path() + "/");
  EXPECT_EQ(first.find('/', dir_.path().size() + 1), std::string::npos) << first;
  EXPECT_TRUE(FileFound(first));
  EXPECT_EQ(SizeByName(first), 0);
  EXPECT_EQ(SizeByName(second), 0);
  EXPECT_EQ(TempFileName(Path("NOWHERE")), "");

  std::string here = TempFileName("");  // the current folder
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.find_first_of("/\\"), std::string::npos) << here;
  EXPECT_TRUE(fs::is_regular_file(here));
  fs::remove(here);
}

TEST_F(SharedFileTest, MakePathMakesEveryMissingFolder) {
  testing_board::MakeDirs(Path("A"));
  EXPECT_TRUE(MakePath(Path("A/B/C")));
  EXPECT_TRUE(fs::is_directory(Path("A/B/C")));
  EXPECT_TRUE(MakePath(Path("A\\X\\Y\\")));
  EXPECT_TRUE(fs::is_directory(Path("A/X/Y")));
  EXPECT_TRUE(MakePath(Path("A/B/C")));
  EXPECT_TRUE(MakePath("/"));
  EXPECT_TRUE(MakePath(dir_.path()));

  testing_board::WriteText(Path("FILE"), "x");
  EXPECT_FALSE(MakePath(Path("FILE/SUB")));
  EXPECT_FALSE(fs::exists(Path("FILE/SUB")));
}

TEST_F(SharedFileTest, MakePathWithADriveNeverMakesTheDrive) {
  const char* saved = std::getenv("TALLIMO_DRIVES");
  std::string savedValue = saved ? saved : "";
  testing_board::MakeDirs(Path("c/A"));
  setenv("TALLIMO_DRIVES", ("C=" + Path("c")).c_str(), 1);
  platform::ClearFaults();
  EXPECT_TRUE(MakePath("C:\\A\\B\\C"));
  EXPECT_TRUE(fs::is_directory(Path("c/A/B/C")));
  EXPECT_TRUE(MakePath("c:\\a\\b\\D\\"));
  EXPECT_TRUE(fs::is_directory(Path("c/A/B/D")));
  EXPECT_FALSE(MakePath("Q:\\A")) << "an unmapped drive";
  EXPECT_EQ(testing_board::ListDir(dir_.path()), (std::vector<std::string>{"c"}));
  if (saved) {
    setenv("TALLIMO_DRIVES", savedValue.c_str(), 1);
  } else {
    unsetenv("TALLIMO_DRIVES");
  }
}

// ---- record files ----

TEST_F(SharedFileTest, RecordFilesCountInRecords) {
  DosFile file;
  ASSERT_TRUE(BindName(file, Path("MSGIDX.BBS")));
  ASSERT_EQ(CreateRecordFile(file, 3), 0);
  const Bytes data = Sequence(9);
  ASSERT_TRUE(WriteRecords(file, data.data(), 3));
  std::int32_t records = -1, position = -1;
  EXPECT_EQ(RecordFileSize(file, records), 0);
  EXPECT_EQ(records, 3);
  EXPECT_EQ(RecordFilePosition(file, position), 0);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(CloseRecordFile(file), 0);
  EXPECT_EQ(CloseRecordFile(file), platform::dos_error::kFileNotOpen);

  OpenMode = platform::kOpenReadWriteDenyNone;
  ASSERT_TRUE(OpenExisting(file, 3));
  EXPECT_EQ(LastFileError, 0);
  ASSERT_TRUE(SeekTo(file, 1));
  std::uint8_t buffer[9] = {};
  std::uint32_t done = 99;
  EXPECT_TRUE(ReadRecords(file, buffer, 3, done)) << "a short read is no error";
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{4, 5, 6, 7, 8, 9}));
  ASSERT_TRUE(SeekTo(file, 2));
  EXPECT_EQ(TruncateRecordFile(file), 0);
  EXPECT_EQ(RecordFileSize(file, records), 0);
  EXPECT_EQ(records, 2);
  CommitFile(file);
  EXPECT_EQ(CloseRecordFile(file), 0);
  EXPECT_EQ(testing_board::ReadBytes(Path("MSGIDX.BBS")), Sequence(6));
}

TEST_F(SharedFileTest, RecordOperationsOnAClosedFileFailWith103) {
  DosFile file;
  BindName(file, Path("X"));
  std::uint8_t buffer[4];
  std::uint32_t done = 7;
  EXPECT_FALSE(ReadRecords(file, buffer, 1, done));
  EXPECT_EQ(LastFileError, platform::dos_error::kFileNotOpen);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(WriteRecords(file, buffer, 1));
  EXPECT_EQ(LastFileError, platform::dos_error::kFileNotOpen);
  EXPECT_FALSE(SeekTo(file, 0));
  std::int32_t n = 0;
  EXPECT_EQ(RecordFileSize(file, n), platform::dos_error::kFileNotOpen);
  EXPECT_EQ(TruncateRecordFile(file), platform::dos_error::kFileNotOpen);
}

TEST_F(SharedFileTest, OpenExistingOfAMissingFile) {
  DosFile file;
  BindName(file, Path("NONE.SQD"));
  EXPECT_FALSE(OpenExisting(file, 1));
  EXPECT_EQ(LastFileError, platform::dos_error::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(SharedFileTest, AccessDeniedIsRetriedAtOnceUpToTheRetryCount) {
  testing_board::WriteBytes(Path("BASE.SQD"), Sequence(4));
  DosFile file;
  BindName(file, Path("BASE.SQD"));
  OpenMode = platform::kOpenReadWriteDenyNone;
  platform::InjectFault(1, platform::dos_error::kAccessDenied);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(OpenExisting(file, 1)) << "the second attempt gets through";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "no waiting";

  std::uint8_t buffer[4] = {};
  std::uint32_t done = 0;
  platform::InjectFault(1, platform::dos_error::kAccessDenied);
  EXPECT_TRUE(ReadRecords(file, buffer, 4, done));
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), Sequence(4));

  SeekTo(file, 0);
  platform::InjectFault(1, platform::dos_error::kAccessDenied);
  EXPECT_TRUE(WriteRecords(file, buffer, 4));

  // Another error is not retried.
  SeekTo(file, 0);
  platform::InjectFault(1, platform::dos_error::kDiskRead);
  EXPECT_FALSE(ReadRecords(file, buffer, 4, done));
  EXPECT_EQ(LastFileError, platform::dos_error::kDiskRead);
  CloseRecordFile(file);

  // With a single attempt allowed the denial stands.
  SetRetryPolicy(1, 0);
  platform::InjectFault(1, platform::dos_error::kAccessDenied);
  EXPECT_FALSE(OpenExisting(file, 1));
  EXPECT_EQ(LastFileError, platform::dos_error::kAccessDenied);
}

// Denied 149 times the 150th attempt gets through; denied 150 times the
// operation gives up with 5, and never tries a 151st time.
TEST_F(SharedFileTest, DeniedOperationsGiveUpAfterExactlyTheRetryCount) {
  testing_board::WriteBytes(Path("BASE.SQI"), Sequence(4));
  std::uint8_t buffer[4] = {};
  std::uint32_t done = 0;
  DosFile file;
  BindName(file, Path("BASE.SQI"));
  OpenMode = platform::kOpenReadWriteDenyNone;
  const struct {
    const char* name;
    std::function<bool()> attempt;
  } operations[] = {
      {"OpenExisting", [&] { return OpenExisting(file, 1); }},
      {"ReadRecords", [&] { return SeekTo(file, 0) && ReadRecords(file, buffer, 4, done); }},
      {"WriteRecords", [&] { return SeekTo(file, 0) && WriteRecords(file, buffer, 4); }},
  };
  ASSERT_EQ(RetryCount(), 150);
  for (const auto& op : operations) {
    for (unsigned denials : {149u, 150u}) {
      SCOPED_TRACE(std::string(op.name) + " denied " + std::to_string(denials) + " times");
      ASSERT_TRUE(OpenExisting(file, 1));
      bool seeks = std::string(op.name) != "OpenExisting";
      if (!seeks) CloseRecordFile(file);
      platform::ClearFaults();
      for (unsigned n = 1; n <= denials; ++n) {
        platform::InjectFault(n + (seeks ? 1 : 0), platform::dos_error::kAccessDenied);
      }
      bool ok = op.attempt();
      unsigned attempts = platform::FileOperationCount() - (seeks ? 1 : 0);
      platform::ClearFaults();
      EXPECT_EQ(ok, denials < 150);
      EXPECT_EQ(LastFileError, denials < 150 ? 0 : platform::dos_error::kAccessDenied);
      EXPECT_EQ(attempts, std::min(denials + 1, 150u));
    }
  }
  CloseRecordFile(file);
}

// ---- region locks ----

TEST_F(SharedFileTest, LockHeldByAnotherHandleIsRefusedAfterTheRetries) {
  testing_board::WriteBytes(Path("BASE.JHR"), Bytes(1024, 0));
  DosFile holder, other;
  OpenMode = platform::kOpenReadWriteDenyNone;
  BindName(holder, Path("BASE.JHR"));
  BindName(other, Path("base.jhr"));
  ASSERT_TRUE(OpenExisting(holder, 1));
  ASSERT_TRUE(OpenExisting(other, 1));
  ASSERT_EQ(LockRange(holder, 0x7FFFFFFF, 1), 0);

  SetRetryPolicy(5, 20);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockRange(other, 0x7FFFFFFF, 1), platform::dos_error::kLockViolation);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(100)) << "five waits, the last one included";
  EXPECT_LT(waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(LockRangeOnce(other, 0x7FFFFFFF, 1), platform::dos_error::kLockViolation);
  EXPECT_EQ(LockRange(other, 0x7FFFFFFE, 1), 0) << "the byte beside it is free";

  SetRetryPolicy(kRetryCount, 0);
  platform::ClearFaults();
  EXPECT_EQ(LockRange(other, 0x7FFFFFFF, 1), platform::dos_error::kLockViolation);
  EXPECT_EQ(platform::FileOperationCount(), 150u) << "150 attempts in all";

  EXPECT_EQ(UnlockRange(holder, 0x7FFFFFFF, 1), 0);
  EXPECT_EQ(LockRange(other, 0x7FFFFFFF, 1), 0);
  CloseRecordFile(holder);
  CloseRecordFile(other);
}

TEST_F(SharedFileTest, LockHeldByAnotherProcessIsRefused) {
  testing_board::WriteBytes(Path("MSGINFO.BBS"), Bytes(406, 0));
  int ready[2], finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFile file;
    OpenMode = platform::kOpenReadWriteDenyNone;
    BindName(file, Path("MSGINFO.BBS"));
    char result = OpenExisting(file, 1) && LockRangeOnce(file, 100, 1) == 0 ? 'L' : 'F';
    (void)!write(ready[1], &result, 1);
    char done;
    (void)!read(finish[0], &done, 1);
    usleep(60 * 1000);  // let go while the parent is already waiting
    _exit(0);
  }
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  ASSERT_EQ(result, 'L');

  DosFile file;
  OpenMode = platform::kOpenReadWriteDenyNone;
  BindName(file, Path("MSGINFO.BBS"));
  ASSERT_TRUE(OpenExisting(file, 1));
  SetRetryPolicy(3, 5);
  EXPECT_EQ(LockRange(file, 100, 1), platform::dos_error::kLockViolation);

  ASSERT_EQ(write(finish[1], "x", 1), 1);
  SetRetryPolicy(150, 10);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(LockRange(file, 100, 1), 0) << "the lock is taken once the other process lets go";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  int status = 0;
  waitpid(child, &status, 0);
  CloseRecordFile(file);
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

TEST_F(SharedFileTest, InvalidFunctionFromTheLockCallsCountsAsSuccess) {
  testing_board::WriteBytes(Path("BASE.JHR"), Bytes(4, 0));
  DosFile file;
  BindName(file, Path("BASE.JHR"));
  OpenMode = platform::kOpenReadWriteDenyNone;
  ASSERT_TRUE(OpenExisting(file, 1));
  platform::InjectFault(1, platform::dos_error::kInvalidFunction);
  EXPECT_EQ(LockRange(file, 0, 1), 0);
  platform::InjectFault(1, platform::dos_error::kInvalidFunction);
  EXPECT_EQ(LockRangeOnce(file, 0, 1), 0);
  platform::InjectFault(1, platform::dos_error::kInvalidFunction);
  EXPECT_EQ(UnlockRange(file, 0, 1), 0);
  platform::InjectFault(1, platform::dos_error::kInvalidHandle);
  EXPECT_EQ(UnlockRange(file, 0, 1), platform::dos_error::kInvalidHandle) << "no retry on unlock";
  CloseRecordFile(file);
}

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
