// Handles, reading and writing, modes, locks between handles and processes,
// rename without replacing and with it, deleting, folders and attributes.
#include "platform/dos_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "helpers/platform_test_env.h"
#include "helpers/test_board.h"
#include "platform/rename_fallback.h"

namespace {

namespace de = platform::dos_error;
using platform::Handle;
using test_helpers::Bytes;
using test_helpers::DriveBoard;
using test_helpers::ListDir;
using test_helpers::MakeDirs;
using test_helpers::ReadBytes;
using test_helpers::WriteBytes;
using test_helpers::WriteText;

// An open handle that is closed at the end of the test.
struct OpenHandle {
  // The default marks a handle that was not opened, and the destructor skips it. A test that
  // closes the handle itself must put kNoHandle back, as the lock test does with its second
  // handle.
  Handle handle = platform::kNoHandle;
  ~OpenHandle() {
    if (handle != platform::kNoHandle) platform::CloseFile(handle);
  }
};

// Hands the error back instead of asserting success, so callers can also expect a refusal with it.
// A write that reports kOk must have taken the whole text; after an error the count is not
// checked.
platform::DosError Write(Handle handle, std::string_view text) {
  std::uint32_t done = 0;
  platform::DosError error = platform::WriteFile(handle, text.data(), static_cast<std::uint32_t>(text.size()), done);
  EXPECT_TRUE(error != de::kOk || done == text.size());
  return error;
}

TEST(DosFile, WriteSeekReadTruncateOnDisk) {
  DriveBoard board;
  OpenHandle file;
  ASSERT_EQ(platform::CreateFile("C:\\DATA.BIN", file.handle), de::kOk);
  EXPECT_GE(file.handle, 5);  // 0 to 4 are DOS's standard handles
  ASSERT_EQ(Write(file.handle, "ABCDEFGH"), de::kOk);
  // The write at 2 goes over C and D in place, so the position ends at 2 + 2 = 4 while the length
  // stays 8.
  ASSERT_EQ(platform::SeekFile(file.handle, 2), de::kOk);
  ASSERT_EQ(Write(file.handle, "xy"), de::kOk);
  std::int64_t position = 0, length = 0;
  ASSERT_EQ(platform::TellFile(file.handle, position), de::kOk);
  EXPECT_EQ(position, 4);
  // The file is 8 bytes long, so one byte written at 10 leaves offsets 8 and 9 as the gap and
  // makes the length 10 + 1 = 11.
  ASSERT_EQ(platform::SeekFile(file.handle, 10), de::kOk);  // past the end: a gap of zeros
  ASSERT_EQ(Write(file.handle, "Z"), de::kOk);
  ASSERT_EQ(platform::FileLength(file.handle, length), de::kOk);
  EXPECT_EQ(length, 11);
  ASSERT_EQ(platform::CommitFile(file.handle), de::kOk);
  EXPECT_EQ(ReadBytes(board.OnC("DATA.BIN")), (Bytes{'A', 'B', 'x', 'y', 'E', 'F', 'G', 'H', 0, 0, 'Z'}));

  // From offset 6 of 11 there are 5 bytes left for the 16 asked. The 99 in the count shows that
  // the call sets it, and the expected string needs its explicit length because it holds zero
  // bytes.
  ASSERT_EQ(platform::SeekFile(file.handle, 6), de::kOk);
  char buffer[16] = {};
  std::uint32_t done = 99;
  ASSERT_EQ(platform::ReadFile(file.handle, buffer, sizeof buffer, done), de::kOk);  // short read is no error
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(std::string(buffer, done), std::string("GH\0\0Z", 5));
  // The last read left the position at 11, the end of the file. Reading there succeeds with a
  // count of 0, so a caller must tell the end by the count and not by an error.
  ASSERT_EQ(platform::ReadFile(file.handle, buffer, sizeof buffer, done), de::kOk);
  EXPECT_EQ(done, 0u);

  // TruncateFile takes no length: it cuts at the current position, so the seek to 3 is what
  // decides that three bytes remain.
  ASSERT_EQ(platform::SeekFile(file.handle, 3), de::kOk);
  ASSERT_EQ(platform::TruncateFile(file.handle), de::kOk);
  EXPECT_EQ(ReadBytes(board.OnC("DATA.BIN")), (Bytes{'A', 'B', 'x'}));
  EXPECT_EQ(platform::SeekFile(file.handle, -1), de::kInvalidParameter);
}

// Reads and writes at an offset leave the position where it was; past the
// end a read is short and a write leaves a gap of zeros.
TEST(DosFile, ReadAndWriteAtAnOffsetKeepThePosition) {
  DriveBoard board;
  OpenHandle file;
  ASSERT_EQ(platform::CreateFile("C:\\AT.BIN", file.handle), de::kOk);
  ASSERT_EQ(Write(file.handle, "ABCDEF"), de::kOk);
  // Position 1 is neither the start nor a place where the calls below begin or end, so a call that
  // moved it would show in the TellFile check.
  ASSERT_EQ(platform::SeekFile(file.handle, 1), de::kOk);
  std::uint32_t done = 0;
  // The file holds 6 bytes. Two bytes written at 8 leave zeros at 6 and 7 and make it 10 long, so
  // the read from 4 that follows gets 10 - 4 = 6 bytes.
  ASSERT_EQ(platform::WriteFileAt(file.handle, 8, "yz", 2, done), de::kOk);
  EXPECT_EQ(done, 2u);
  char buffer[16] = {};
  ASSERT_EQ(platform::ReadFileAt(file.handle, 4, buffer, sizeof buffer, done), de::kOk);
  EXPECT_EQ(std::string(buffer, done), std::string("EF\0\0yz", 6));
  std::int64_t position = 0;
  ASSERT_EQ(platform::TellFile(file.handle, position), de::kOk);
  EXPECT_EQ(position, 1);
  ASSERT_EQ(platform::ReadFileAt(file.handle, 100, buffer, 4, done), de::kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(platform::ReadFileAt(file.handle, -1, buffer, 4, done), de::kInvalidParameter);
  EXPECT_EQ(platform::WriteFileAt(file.handle, -1, "x", 1, done), de::kInvalidParameter);
  EXPECT_EQ(ReadBytes(board.OnC("AT.BIN")), (Bytes{'A', 'B', 'C', 'D', 'E', 'F', 0, 0, 'y', 'z'}));

  OpenHandle reading;
  ASSERT_EQ(platform::OpenFile("C:\\AT.BIN", platform::kOpenReadDenyNone, reading.handle), de::kOk);
  // The two refusals differ: a valid handle without write access answers kAccessDenied, while a
  // value that is no open handle answers kInvalidHandle.
  EXPECT_EQ(platform::WriteFileAt(reading.handle, 0, "x", 1, done), de::kAccessDenied);
  EXPECT_EQ(platform::ReadFileAt(platform::kNoHandle, 0, buffer, 1, done), de::kInvalidHandle);
}

// The position is the handle's own: asking the length (which seeks the
// kernel's offset to the end) leaves it, and the length is the file's as
// another handle grew it. A read in one call tells where the file ends.
TEST(DosFile, TheLengthQueryLeavesThePositionAndSeesOtherWriters) {
  DriveBoard board;
  OpenHandle file, other;
  ASSERT_EQ(platform::CreateFile("C:\\POS.BIN", file.handle), de::kOk);
  ASSERT_EQ(Write(file.handle, "ABCDEF"), de::kOk);
  ASSERT_EQ(platform::OpenFile("C:\\POS.BIN", platform::kOpenReadWriteDenyNone, other.handle), de::kOk);
  ASSERT_EQ(platform::SeekFile(file.handle, 2), de::kOk);
  std::uint32_t done = 0;
  // The file grows from 6 to 10 bytes through the second handle while the first stands at 2.
  // Because this is a write at an offset, the second handle's own position stays 0, which is
  // checked further down.
  ASSERT_EQ(platform::WriteFileAt(other.handle, 6, "GHIJ", 4, done), de::kOk);
  std::int64_t length = 0, position = 0;
  ASSERT_EQ(platform::FileLength(file.handle, length), de::kOk);
  EXPECT_EQ(length, 10);
  ASSERT_EQ(platform::TellFile(file.handle, position), de::kOk);
  EXPECT_EQ(position, 2);
  char buffer[16] = {};
  // TellFile alone could report a remembered number; the read shows that the bytes really come
  // from offset 2. It leaves the position at 5.
  ASSERT_EQ(platform::ReadFile(file.handle, buffer, 3, done), de::kOk);
  EXPECT_EQ(std::string(buffer, done), "CDE");
  // The length is asked again right before a write. The x must land at 5, over the F, and not at
  // the end of the file where the length query may have left the kernel's offset.
  ASSERT_EQ(platform::FileLength(file.handle, length), de::kOk);
  ASSERT_EQ(Write(file.handle, "x"), de::kOk);
  ASSERT_EQ(platform::SeekFile(file.handle, 8), de::kOk);
  ASSERT_EQ(platform::TruncateFile(file.handle), de::kOk);
  ASSERT_EQ(platform::TellFile(other.handle, position), de::kOk);
  EXPECT_EQ(position, 0) << "each handle keeps its own";
  EXPECT_EQ(ReadBytes(board.OnC("POS.BIN")), (Bytes{'A', 'B', 'C', 'D', 'E', 'x', 'G', 'H'}));

  struct Case {
    std::int64_t at;
    std::uint32_t count, expected;
  };
  // With 8 bytes in the file, 3 asked at 6 give 2, 2 asked at 7 give 1, and reads starting at 8 or
  // beyond give 0 without an error.
  for (const Case& c : {Case{0, 8, 8}, Case{6, 3, 2}, Case{7, 2, 1}, Case{8, 1, 0}, Case{20, 4, 0}}) {
    // The counter must rise by exactly one for each read, the short ones included, so finding the
    // end of the file may not cost a second counted operation.
    const unsigned before = platform::FileOperationCount();
    ASSERT_EQ(platform::ReadFileAtOnce(other.handle, c.at, buffer, c.count, done), de::kOk);
    EXPECT_EQ(done, c.expected) << "at " << c.at;
    EXPECT_EQ(platform::FileOperationCount(), before + 1);
  }
  EXPECT_EQ(platform::ReadFileAtOnce(other.handle, -1, buffer, 1, done), de::kInvalidParameter);
  // A fault is set without naming a handle, so it hits whichever operation comes next. ClearFaults
  // at the end keeps a leftover fault from reaching a later test.
  platform::InjectFault(1, de::kDiskRead);
  EXPECT_EQ(platform::ReadFileAtOnce(other.handle, 0, buffer, 1, done), de::kDiskRead);
  EXPECT_EQ(done, 0u);
  platform::ClearFaults();
}

TEST(DosFile, OpenModes) {
  DriveBoard board;
  WriteText(board.OnC("file"), "1234");
  {
    // The inner block closes the reader before the writers open, and each turn of the loop closes
    // its writer, so no handle in one mode is still open when the next mode is tried.
    OpenHandle reader;
    ASSERT_EQ(platform::OpenFile("C:\\FILE", platform::kOpenReadDenyNone, reader.handle), de::kOk);
    EXPECT_EQ(Write(reader.handle, "x"), de::kAccessDenied);
    EXPECT_EQ(platform::TruncateFile(reader.handle), de::kAccessDenied);
  }
  for (std::uint8_t mode : {platform::kOpenReadWriteCompat, platform::kOpenReadWriteDenyNone}) {
    OpenHandle writer;
    ASSERT_EQ(platform::OpenFile("C:\\FILE", mode, writer.handle), de::kOk);
    EXPECT_EQ(Write(writer.handle, "w"), de::kOk);  // opening does not truncate
  }
  // Both writers put a w at offset 0, so only the first byte of 1234 differs. Had either open
  // emptied the file, the digits after it would be gone.
  EXPECT_EQ(ReadBytes(board.OnC("file")), (Bytes{'w', '2', '3', '4'}));
  Handle handle = platform::kNoHandle;
  EXPECT_EQ(platform::OpenFile("C:\\FILE", 0x03, handle), de::kInvalidAccessCode);
  EXPECT_EQ(handle, platform::kNoHandle);
}

TEST(DosFile, InvalidAndClosedHandles) {
  DriveBoard board;
  Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile("C:\\F", handle), de::kOk);
  ASSERT_EQ(platform::CloseFile(handle), de::kOk);
  char byte = 0;
  std::uint32_t done = 0;
  std::int64_t value = 0;
  // The values are a handle that was just closed, the no-handle value, several of DOS's standard
  // handle numbers, and a number this test did not get from an open. Each must be refused by every
  // call tried here.
  for (Handle bad : {handle, platform::kNoHandle, 0, 1, 2, 4, 1000}) {
    EXPECT_EQ(platform::CloseFile(bad), de::kInvalidHandle) << bad;
    EXPECT_EQ(platform::ReadFile(bad, &byte, 1, done), de::kInvalidHandle);
    EXPECT_EQ(platform::WriteFile(bad, &byte, 1, done), de::kInvalidHandle);
    EXPECT_EQ(platform::SeekFile(bad, 0), de::kInvalidHandle);
    EXPECT_EQ(platform::FileLength(bad, value), de::kInvalidHandle);
    EXPECT_EQ(platform::LockRegion(bad, 0, 1), de::kInvalidHandle);
  }
  // The standard output of the test runner is not ours to close.
  EXPECT_EQ(::write(1, "", 0), 0);
}

TEST(DosFile, ReadOnlyFileRefusesWritersEvenForRoot) {
  DriveBoard board;
  WriteText(board.OnC("TALLIMO.CFG"), "config");
  ASSERT_EQ(::chmod(board.OnC("TALLIMO.CFG").c_str(), 0444), 0);
  Handle handle = platform::kNoHandle;
  // For root the kernel ignores the write permission bits, so a plain open for writing would
  // succeed. The refusal therefore has to come from looking at the file's mode.
  EXPECT_EQ(platform::OpenFile("C:\\TALLIMO.CFG", platform::kOpenReadWriteCompat, handle), de::kAccessDenied);
  EXPECT_EQ(platform::CreateFile("C:\\TALLIMO.CFG", handle), de::kAccessDenied);
  // CreateNewFile answers that the file exists, not that access is denied: for this call the taken
  // name counts before the read-only mode.
  EXPECT_EQ(platform::CreateNewFile("C:\\TALLIMO.CFG", handle), de::kFileExists);
  // CreateFile empties a file it is allowed to open, so the six bytes of the text show that the
  // refusal came before any truncation.
  EXPECT_EQ(ReadBytes(board.OnC("TALLIMO.CFG")).size(), 6u);
  OpenHandle reader;
  EXPECT_EQ(platform::OpenFile("C:\\TALLIMO.CFG", platform::kOpenReadDenyNone, reader.handle), de::kOk);
  std::uint8_t attributes = 0;
  ASSERT_EQ(platform::GetAttributes("C:\\tallimo.cfg", attributes), de::kOk);
  EXPECT_EQ(attributes, platform::kAttrReadOnly | platform::kAttrArchive);
}

TEST(DosFile, CreateNewRefusesAnExistingNameInAnyCase) {
  DriveBoard board;
  WriteText(board.OnC("netmail.jhr"), "keep");
  Handle handle = platform::kNoHandle;
  EXPECT_EQ(platform::CreateNewFile("C:\\NETMAIL.JHR", handle), de::kFileExists);
  EXPECT_EQ(platform::CreateNewFile("C:\\netmail.jhr", handle), de::kFileExists);
  // Linux would accept NETMAIL.JHR beside netmail.jhr as a second file. The listing shows that the
  // refused calls left no such twin behind.
  EXPECT_EQ(ListDir(board.OnC("")), std::vector<std::string>{"netmail.jhr"});
  EXPECT_EQ(ReadBytes(board.OnC("netmail.jhr")), (Bytes{'k', 'e', 'e', 'p'}));
  OpenHandle created;
  ASSERT_EQ(platform::CreateNewFile("C:\\NETMAIL.JDT", created.handle), de::kOk);
  EXPECT_EQ(ListDir(board.OnC("")), (std::vector<std::string>{"NETMAIL.JDT", "netmail.jhr"}));
}

// No room left: the file-size limit makes the kernel refuse the write as a
// full disk would (/dev/full is a device, which is not opened as a file).
TEST(DosFile, FullDiskIsAWriteError) {
  DriveBoard board;
  OpenHandle file;
  ASSERT_EQ(platform::CreateFile("C:\\FULL.DAT", file.handle), de::kOk);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, a write at the limit
  // fails with EFBIG, which the code under test can then turn into an error.
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without being root.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  char block[512] = {};
  std::uint32_t done = 1;
  // Of the 512 bytes asked, 100 fit under the limit. The call must report both the error and those
  // 100 bytes, not pass the short write off as a success.
  platform::DosError error = platform::WriteFile(file.handle, block, sizeof block, done);
  // The limit and the signal action hold for the whole process, so both are put back before the
  // expectations, whose output may itself go to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, de::kDiskWrite);
  EXPECT_EQ(done, 100u);  // what fitted stays written
}

// An injected errno answers as the real one would from that call, and a
// close that fails has given its handle up all the same.
TEST(DosFile, InjectedErrnoAnswersAsTheFailingCallMapsIt) {
  DriveBoard board;
  Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile("C:\\FAULT.DAT", handle), de::kOk);
  char byte = 'x';
  std::uint32_t done = 0;
  // The same errno is mapped by the call it comes from: EIO is kDiskRead out of a read, but
  // kDiskWrite out of a write or a close.
  platform::InjectErrno(1, EIO);
  EXPECT_EQ(platform::ReadFile(handle, &byte, 1, done), de::kDiskRead);
  platform::InjectErrno(1, EIO);
  EXPECT_EQ(platform::WriteFile(handle, &byte, 1, done), de::kDiskWrite);
  platform::InjectErrno(1, ENOSPC);
  EXPECT_EQ(platform::TruncateFile(handle), de::kDiskWrite);
  platform::InjectErrno(1, ENOSPC);
  EXPECT_EQ(platform::SeekFile(handle, 0), de::kDiskWrite);
  platform::InjectErrno(1, EIO);
  EXPECT_EQ(platform::CloseFile(handle), de::kDiskWrite);
  EXPECT_EQ(platform::CloseFile(handle), de::kInvalidHandle) << "the failed close gave the handle up";
  platform::ClearFaults();
}

// Locks on the same bytes through two handles of one process.
TEST(DosLocks, SecondHandleInTheSameProcessIsRefused) {
  DriveBoard board;
  WriteBytes(board.OnC("base.jhr"), Bytes(16, 0));
  OpenHandle first, second;
  ASSERT_EQ(platform::OpenFile("C:\\BASE.JHR", platform::kOpenReadWriteDenyNone, first.handle), de::kOk);
  ASSERT_EQ(platform::OpenFile("C:\\BASE.JHR", platform::kOpenReadWriteDenyNone, second.handle), de::kOk);
  // Classic fcntl record locks belong to the process, so two handles in one process would not
  // hinder each other under them. The refusals below need locks that belong to the handle.
  ASSERT_EQ(platform::LockRegion(first.handle, 0, 1), de::kOk);
  EXPECT_EQ(platform::LockRegion(first.handle, 0, 1), de::kOk);  // the holder may lock again
  EXPECT_EQ(platform::LockRegion(second.handle, 0, 1), de::kLockViolation);
  // The range 0 to 7 takes in the held byte 0, so the whole request fails. The range 1 to 4 on the
  // next line does not touch it and is granted.
  EXPECT_EQ(platform::LockRegion(second.handle, 0, 8), de::kLockViolation);  // overlapping
  EXPECT_EQ(platform::LockRegion(second.handle, 1, 4), de::kOk);             // beside it
  ASSERT_EQ(platform::UnlockRegion(first.handle, 0, 1), de::kOk);
  EXPECT_EQ(platform::LockRegion(second.handle, 0, 1), de::kOk);
  EXPECT_EQ(platform::LockRegion(first.handle, 0, 1), de::kLockViolation);

  // Closing a handle frees its locks.
  ASSERT_EQ(platform::CloseFile(second.handle), de::kOk);
  // Without this reset the destructor would close the same number a second time.
  second.handle = platform::kNoHandle;
  // The closed handle held byte 0 and bytes 1 to 4 as two separate locks. Locking bytes 0 and 1
  // succeeds only if the close released both.
  EXPECT_EQ(platform::LockRegion(first.handle, 0, 2), de::kOk);
}

TEST(DosLocks, ReadOnlyHandleStillKeepsWritersOff) {
  DriveBoard board;
  WriteBytes(board.OnC("base.sqd"), Bytes(4, 0));
  OpenHandle reader, writer;
  ASSERT_EQ(platform::OpenFile("C:\\BASE.SQD", platform::kOpenReadDenyNone, reader.handle), de::kOk);
  ASSERT_EQ(platform::OpenFile("C:\\BASE.SQD", platform::kOpenReadWriteDenyNone, writer.handle), de::kOk);
  // An exclusive fcntl lock needs a descriptor open for writing, which this handle does not have.
  // The lock taken through it must still stop a writer from locking the same byte.
  ASSERT_EQ(platform::LockRegion(reader.handle, 0, 1), de::kOk);
  EXPECT_EQ(platform::LockRegion(writer.handle, 0, 1), de::kLockViolation);
  EXPECT_EQ(platform::LockRegion(reader.handle, -1, 1), de::kInvalidParameter);
}

// The child opens its own handle and reports what its lock call answered.
int LockInChild(const std::string& name) {
  // The child leaves through _exit, so it runs neither the destructors nor the test runner's exit
  // work copied from the parent. Its end also releases its lock, so a later call does not run into
  // it.
  pid_t pid = ::fork();
  if (pid == 0) {
    Handle handle = platform::kNoHandle;
    if (platform::OpenFile(name, platform::kOpenReadWriteDenyNone, handle) != de::kOk) ::_exit(200);
    ::_exit(platform::LockRegion(handle, 0, 1));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The lock's error code travels as the exit status, which keeps 8 bits. 200 stands for a failed
  // open, and -1 for a child that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DosLocks, AnotherProcessIsRefusedUntilUnlock) {
  DriveBoard board;
  WriteBytes(board.OnC("msginfo.bbs"), Bytes(8, 0));
  OpenHandle holder;
  ASSERT_EQ(platform::OpenFile("C:\\MSGINFO.BBS", platform::kOpenReadWriteDenyNone, holder.handle), de::kOk);
  ASSERT_EQ(platform::LockRegion(holder.handle, 0, 1), de::kOk);
  EXPECT_EQ(LockInChild("C:\\MSGINFO.BBS"), de::kLockViolation);
  ASSERT_EQ(platform::UnlockRegion(holder.handle, 0, 1), de::kOk);
  EXPECT_EQ(LockInChild("C:\\MSGINFO.BBS"), de::kOk);
}

TEST(DosRename, NeverReplacesAnExistingFile) {
  DriveBoard board;
  WriteText(board.OnC("new.tmp"), "new");
  WriteText(board.OnC("netmail.jhr"), "old");
  // A plain rename would replace the target here, where the spelling matches the disk. In the next
  // call, where only the case differs, it would put a twin beside it. Both have to be refused.
  EXPECT_EQ(platform::RenameFile("C:\\NEW.TMP", "C:\\netmail.jhr"), de::kAccessDenied);
  EXPECT_EQ(platform::RenameFile("C:\\NEW.TMP", "C:\\NETMAIL.JHR"), de::kAccessDenied);  // same file to DOS
  EXPECT_EQ(ReadBytes(board.OnC("netmail.jhr")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(board.OnC("new.tmp")), (Bytes{'n', 'e', 'w'}));

  EXPECT_EQ(platform::RenameFile("C:\\NEW.TMP", "C:\\NETMAIL.JDT"), de::kOk);
  EXPECT_EQ(ListDir(board.OnC("")), (std::vector<std::string>{"NETMAIL.JDT", "netmail.jhr"}));
  // The successful rename above took NEW.TMP away, so now the source is missing. In the next line
  // the source exists and it is the target's folder that is missing.
  EXPECT_EQ(platform::RenameFile("C:\\NEW.TMP", "C:\\OTHER"), de::kFileNotFound);
  EXPECT_EQ(platform::RenameFile("C:\\NETMAIL.JDT", "C:\\NONE\\X"), de::kPathNotFound);
}

// The way taken where the kernel cannot rename without replacing.
TEST(DosRename, LinkingFallbackNeverReplacesEither) {
  test_helpers::TempDir dir;
  WriteText(dir / "from", "from");
  WriteText(dir / "taken", "taken");
  MakeDirs(dir / "folder");
  // Cleared so that an EEXIST left by earlier code cannot satisfy the check below.
  errno = 0;
  EXPECT_EQ(platform::detail::RenameByLinking((dir / "from").c_str(), (dir / "taken").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  // Linux makes no hard links to folders, so a folder cannot go the way a file does. It must still
  // report EEXIST for a taken name, and it must still move when the name is free.
  EXPECT_EQ(platform::detail::RenameByLinking((dir / "folder").c_str(), (dir / "taken").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadBytes(dir / "taken"), (Bytes{'t', 'a', 'k', 'e', 'n'}));
  EXPECT_EQ(platform::detail::RenameByLinking((dir / "from").c_str(), (dir / "to").c_str()), 0);
  EXPECT_EQ(platform::detail::RenameByLinking((dir / "folder").c_str(), (dir / "moved").c_str()), 0);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"moved", "taken", "to"}));
  EXPECT_EQ(ReadBytes(dir / "to"), (Bytes{'f', 'r', 'o', 'm'}));
}

// Uses lstat so that a symbolic link is reported as a link and not as its target; the link test
// depends on that. If the path is missing, the expectation fails and the mode returned is 0.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST(DosReplace, TakesThePlaceOfTheOldFileInAnyCaseWithItsPermissions) {
  DriveBoard board;
  WriteText(board.OnC("new.tmp"), "new");
  WriteText(board.OnC("netmail.num"), "old");
  ::chmod(board.OnC("netmail.num").c_str(), 0640);
  EXPECT_EQ(platform::ReplaceFile("C:\\NEW.TMP", "C:\\NETMAIL.NUM"), de::kOk);
  // The new contents appear under the spelling already on disk, not the upper-case one in the
  // call, and the temporary name is gone.
  EXPECT_EQ(ListDir(board.OnC("")), std::vector<std::string>{"netmail.num"});
  EXPECT_EQ(ReadBytes(board.OnC("netmail.num")), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(ModeOf(board.OnC("netmail.num")) & 07777, 0640u);

  // Without an old file the new one gets what a created file gets.
  mode_t mask = ::umask(027);
  WriteText(board.OnC("other.tmp"), "x");
  ::chmod(board.OnC("other.tmp").c_str(), 0600);
  EXPECT_EQ(platform::ReplaceFile("C:\\OTHER.TMP", "C:\\FRESH.NUM"), de::kOk);
  ::umask(mask);
  // A created file asks for 0666, and the mask 027 takes away group write and everything for
  // others, which gives 0640. The 0600 set on the source must not survive.
  EXPECT_EQ(ModeOf(board.OnC("FRESH.NUM")) & 07777, 0640u);

  EXPECT_EQ(platform::ReplaceFile("C:\\GONE.TMP", "C:\\FRESH.NUM"), de::kFileNotFound);
  EXPECT_EQ(platform::ReplaceFile("C:\\FRESH.NUM", "C:\\NONE\\X"), de::kPathNotFound);
}

// The owner is changed only where the old file's differs from what the new
// file got: another owner, another group, or ours in a set-group-id folder
// of another group.
TEST(DosReplace, WholeFileKeepsTheOldOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  DriveBoard board;
  MakeDirs(board.OnC("SHARED"));
  ASSERT_EQ(::chown(board.OnC("SHARED").c_str(), 0, 4321), 0);
  // The set-group-id bit makes files created in this folder take its group 4321 instead of the
  // creator's.
  ASSERT_EQ(::chmod(board.OnC("SHARED").c_str(), 02777), 0);
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
  };
  const gid_t ours = ::getegid();
  // In the drive root the cases change owner and group, the group alone, or nothing. In SHARED a
  // new file starts with group 4321, so OURS needs its group set back, while THEIRS needs only the
  // owner changed.
  for (const Case& c :
       {Case{"C:\\THEIRS.NUM", 1234, 5678}, Case{"C:\\GROUP.NUM", 0, 5678}, Case{"C:\\OURS.NUM", 0, ours},
        Case{"C:\\SHARED\\OURS.NUM", 0, ours}, Case{"C:\\SHARED\\THEIRS.NUM", 1234, 4321}}) {
    std::string host;
    // The file does not exist yet, so this gives the host path a new file of that name would have.
    // The old file is then made there with the owner and group to be kept.
    ASSERT_EQ(platform::ResolveName(c.name, host), de::kOk);
    WriteText(host, "old");
    ASSERT_EQ(::chown(host.c_str(), c.owner, c.group), 0);
    EXPECT_EQ(platform::ReplaceWholeFile(c.name, "new", 3), de::kOk) << c.name;
    struct stat info {};
    ASSERT_EQ(::stat(host.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner) << c.name;
    EXPECT_EQ(info.st_gid, c.group) << c.name;
    EXPECT_EQ(ReadBytes(host), (Bytes{'n', 'e', 'w'}));
  }
}

TEST(DosReplace, ReplacesALinkNotItsTarget) {
  DriveBoard board;
  WriteText(board.dir() / "victim", "victim");
  // One link leads to a real file outside the drive and the other to nothing. Writing through them
  // would change victim or create nowhere, and the checks at the end rule out both.
  ASSERT_EQ(::symlink((board.dir() / "victim").c_str(), board.OnC("AREA.NUM").c_str()), 0);
  ASSERT_EQ(::symlink((board.dir() / "nowhere").c_str(), board.OnC("DANGLING.NUM").c_str()), 0);
  WriteText(board.OnC("a.tmp"), "a");
  WriteText(board.OnC("b.tmp"), "b");
  EXPECT_EQ(platform::ReplaceFile("C:\\A.TMP", "C:\\AREA.NUM"), de::kOk);
  EXPECT_EQ(platform::ReplaceFile("C:\\B.TMP", "C:\\DANGLING.NUM"), de::kOk);
  EXPECT_TRUE(S_ISREG(ModeOf(board.OnC("AREA.NUM"))));
  EXPECT_TRUE(S_ISREG(ModeOf(board.OnC("DANGLING.NUM"))));
  EXPECT_EQ(ReadBytes(board.OnC("AREA.NUM")), (Bytes{'a'}));
  EXPECT_EQ(ReadBytes(board.dir() / "victim"), (Bytes{'v', 'i', 'c', 't', 'i', 'm'}));
  EXPECT_FALSE(test_helpers::Exists(board.dir() / "nowhere"));
}

// Whole files into one folder go through that folder held open; a folder
// put in its place between two writes gets the next one, and the one moved
// away keeps what it had.
TEST(DosReplace, WholeFileGoesToTheFolderNowThere) {
  DriveBoard board;
  MakeDirs(board.OnC("DATA"));
  ASSERT_EQ(platform::ReplaceWholeFile("C:\\DATA\\A.NUM", "one", 3), de::kOk);
  ASSERT_EQ(platform::ReplaceWholeFile("C:\\DATA\\A.NUM", "two", 3), de::kOk);
  // An open descriptor follows a folder that is renamed. A write that trusted the held folder
  // without checking the path again would land in MOVED and replace the two there.
  ASSERT_EQ(::rename(board.OnC("DATA").c_str(), board.OnC("MOVED").c_str()), 0);
  MakeDirs(board.OnC("DATA"));
  WriteText(board.OnC("DATA/A.NUM"), "old");
  EXPECT_EQ(platform::ReplaceWholeFile("C:\\DATA\\A.NUM", "three", 5), de::kOk);
  EXPECT_EQ(ReadBytes(board.OnC("DATA/A.NUM")), (Bytes{'t', 'h', 'r', 'e', 'e'}));
  EXPECT_EQ(ReadBytes(board.OnC("MOVED/A.NUM")), (Bytes{'t', 'w', 'o'}));
  // The listing also shows that no temporary file was left in the folder that was moved away.
  EXPECT_EQ(ListDir(board.OnC("MOVED")), std::vector<std::string>{"A.NUM"});

  // Removed and made again, without the file this time.
  ASSERT_EQ(::unlink(board.OnC("DATA/A.NUM").c_str()), 0);
  ASSERT_EQ(::rmdir(board.OnC("DATA").c_str()), 0);
  // The path must be refused while no folder stands there, even if the removed one is still held
  // open. Once the folder is made again, the same call works.
  EXPECT_EQ(platform::ReplaceWholeFile("C:\\DATA\\A.NUM", "four", 4), de::kPathNotFound);
  MakeDirs(board.OnC("DATA"));
  EXPECT_EQ(platform::ReplaceWholeFile("C:\\DATA\\A.NUM", "four", 4), de::kOk);
  EXPECT_EQ(ReadBytes(board.OnC("DATA/A.NUM")), (Bytes{'f', 'o', 'u', 'r'}));
  EXPECT_EQ(ListDir(board.OnC("DATA")), std::vector<std::string>{"A.NUM"});
  EXPECT_EQ(ListDir(board.OnC("MOVED")), std::vector<std::string>{"A.NUM"});
}

TEST(DosReplace, ReadOnlyFilesAndFoldersStay) {
  DriveBoard board;
  WriteText(board.OnC("new.tmp"), "new");
  WriteText(board.OnC("KEEP.NUM"), "old");
  ::chmod(board.OnC("KEEP.NUM").c_str(), 0444);
  MakeDirs(board.OnC("FOLDER.NUM"));
  // The kernel's rename asks for write permission on the folder, not on the file replaced, so mode
  // 0444 alone would not stop it. The read-only target has to be refused before the rename.
  EXPECT_EQ(platform::ReplaceFile("C:\\NEW.TMP", "C:\\KEEP.NUM"), de::kAccessDenied);
  EXPECT_EQ(platform::ReplaceFile("C:\\NEW.TMP", "C:\\FOLDER.NUM"), de::kAccessDenied);
  EXPECT_EQ(ReadBytes(board.OnC("KEEP.NUM")), (Bytes{'o', 'l', 'd'}));
  // After both refusals the source is still there under its own name, so the caller has not lost
  // the new contents.
  EXPECT_EQ(ListDir(board.OnC("")), (std::vector<std::string>{"FOLDER.NUM", "KEEP.NUM", "new.tmp"}));
}

TEST(DosNamedFiles, DeleteAndFolders) {
  DriveBoard board;
  MakeDirs(board.OnC("Full"));
  WriteText(board.OnC("Full/17.msg"), "x");
  EXPECT_EQ(platform::DeleteFile("C:\\NONE.MSG"), de::kFileNotFound);
  EXPECT_EQ(platform::DeleteFile("C:\\NONE\\1.MSG"), de::kPathNotFound);
  EXPECT_EQ(platform::DeleteFile("C:\\FULL"), de::kAccessDenied);
  EXPECT_EQ(platform::MakeDirectory("C:\\FULL"), de::kAccessDenied);    // exists already
  EXPECT_EQ(platform::RemoveDirectory("C:\\FULL"), de::kAccessDenied);  // not empty
  // A missing folder and a plain file both answer kPathNotFound here, unlike DeleteFile, which
  // tells a missing file from a missing folder.
  EXPECT_EQ(platform::RemoveDirectory("C:\\NONE"), de::kPathNotFound);
  EXPECT_EQ(platform::RemoveDirectory("C:\\FULL\\17.MSG"), de::kPathNotFound);
  // The folder was refused above because of this one file. With the file deleted, the same folder
  // can go, here named in lower case and with a trailing backslash.
  EXPECT_EQ(platform::DeleteFile("C:\\FULL\\17.MSG"), de::kOk);
  EXPECT_EQ(platform::RemoveDirectory("C:\\full\\"), de::kOk);
  EXPECT_TRUE(ListDir(board.OnC("")).empty());

  std::uint8_t attributes = 0;
  ASSERT_EQ(platform::GetAttributes("C:\\", attributes), de::kOk);
  EXPECT_EQ(attributes, platform::kAttrDirectory);
  EXPECT_EQ(platform::GetAttributes("C:\\NONE", attributes), de::kFileNotFound);
}

}  // namespace

namespace {

TEST(DosFile, SpellingsOfOneFileOrFolderShareAnIdentityAndOthersDoNot) {
  DriveBoard board;
  MakeDirs(board.OnC("Mail/jam"));
  WriteText(board.OnC("Mail/jam/area.jhr"), "x");
  WriteText(board.OnC("Mail/jam/other.jhr"), "x");
  ASSERT_EQ(::symlink(board.OnC("Mail/jam").c_str(), board.OnC("linked").c_str()), 0);
  // A hard link is a second name for the same inode, so its identity must equal that of area.jhr
  // although it lies in another folder under another name.
  ASSERT_EQ(::link(board.OnC("Mail/jam/area.jhr").c_str(), board.OnC("hard.jhr").c_str()), 0);
  platform::FileIdentity file, folder, identity;
  ASSERT_EQ(platform::GetFileIdentity("C:\\MAIL\\JAM\\AREA.JHR", file), de::kOk);
  ASSERT_EQ(platform::GetFileIdentity(board.OnC("Mail/jam/"), folder), de::kOk);
  EXPECT_NE(file, folder);
  // These are host paths that reach one file by its exact name, by another case behind a dot-dot
  // step, through a linked folder and by the hard link. The identity must follow the file and not
  // the path's text.
  for (const std::string& name : {board.OnC("Mail/jam/area.jhr"), board.OnC("Mail/jam/../jam/AREA.jhr"),
                                  board.OnC("linked/Area.JHR"), board.OnC("hard.jhr")}) {
    ASSERT_EQ(platform::GetFileIdentity(name, identity), de::kOk) << name;
    EXPECT_EQ(identity, file) << name;
  }
  ASSERT_EQ(platform::GetFileIdentity("C:\\LINKED", identity), de::kOk);
  EXPECT_EQ(identity, folder);
  // Both files hold the same single byte, so the differing identities show that contents play no
  // part in the comparison.
  ASSERT_EQ(platform::GetFileIdentity("C:\\MAIL\\JAM\\OTHER.JHR", identity), de::kOk);
  EXPECT_NE(identity, file);
  EXPECT_EQ(platform::GetFileIdentity("C:\\MAIL\\JAM\\NONE.JHR", identity), de::kFileNotFound);
  EXPECT_EQ(platform::GetFileIdentity("C:\\NONE\\AREA.JHR", identity), de::kPathNotFound);
}

}  // namespace
