// The files of a message base, as every back-end reaches them: opened
// deny-none so that a mailer or a BBS can keep them open too, read and
// written at byte offsets, guarded by byte-range locks. Every call answers a
// DOS status and leaves nothing behind for the next caller: the open mode is
// an argument, and whether "access denied" is tried again belongs to the
// file. No function here stops the program.
//
// Retries: DOS answers 5 when another process holds a file or a range that a
// read or write overlaps. A file opened with Retry::kWhileDenied repeats its
// open, reads and writes at once on 5, at most RetryCount() attempts; one
// opened with Retry::kOnce makes one attempt. A lock that meets another
// holder (33) waits RetryDelay() milliseconds and tries again, at most
// RetryCount() attempts, the wait following the last attempt too. Without
// file sharing a lock call answers "invalid function" (1): that counts as a
// lock that worked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "support/file_failure.h"  // every failure here is recorded there

namespace support {

inline constexpr std::uint16_t kRetryCount = 150;
inline constexpr std::uint16_t kRetryDelay = 100;  // milliseconds after a failed lock attempt

// The retry settings in force (kRetryCount attempts, kRetryDelay ms at
// start). Tests lower them so that a lock that never comes free does not
// cost 15 seconds.
std::uint16_t RetryCount();
std::uint16_t RetryDelay();
void SetRetryPolicy(std::uint16_t count, std::uint16_t delayMs);
void ResetRetryPolicy();

enum class Retry : std::uint8_t { kOnce, kWhileDenied };

// A file of a base: its name, its handle while open, and how it retries.
struct BaseFile {
  std::string name;
  platform::Handle handle = platform::kNoHandle;
  Retry retry = Retry::kOnce;
  bool temporary = false;  // made by CreateUnique: its failures say so
  bool IsOpen() const { return handle != platform::kNoHandle; }
};

// Opens the existing file `name` with the DOS access-and-sharing byte `mode`
// (0x42 read-write deny-none, 0x40 read-only deny-none). A file still open
// is closed first.
std::uint16_t OpenShared(BaseFile& file, std::string_view name, std::uint8_t mode = platform::kOpenReadWriteDenyNone,
                         Retry retry = Retry::kOnce);
// The same, with the file's length as the open found it.
std::uint16_t OpenShared(BaseFile& file, std::string_view name, std::uint8_t mode, Retry retry, std::int64_t& length);
// Creates `name` only if it is missing (80 when it exists), read-write.
std::uint16_t CreateShared(BaseFile& file, std::string_view name, Retry retry = Retry::kOnce);
// A new file of a unique name in `folder` (empty: the current folder), made
// exclusively so that no other process can take the name; the owner's alone
// unless it is to be kept under another name (kAsNewFile).
std::uint16_t CreateUnique(BaseFile& file, std::string_view folder,
                           platform::TempAccess access = platform::TempAccess::kOwnerOnly);
// Closes the file; 103 when it was not open.
std::uint16_t CloseIfOpen(BaseFile& file);

std::uint16_t ByteLength(BaseFile& file, std::int64_t& length);
// Where the next stored bytes lie at or after `offset` (see
// platform::DataFrom); `offset` for a file not open.
std::int64_t DataFrom(BaseFile& file, std::int64_t offset);
// Reads up to `count` bytes at `offset`; fewer near the end is no error.
std::uint16_t ReadSomeAt(BaseFile& file, std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t& done);
// The same in one read of the kernel: fewer than `count` means the file
// ended there as it was read.
std::uint16_t ReadToEndAt(BaseFile& file, std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t& done);
// Reads exactly `count` bytes at `offset`; 100 when the file holds fewer.
std::uint16_t ReadExactAt(BaseFile& file, std::int64_t offset, void* buffer, std::uint32_t count);
// Writes `count` bytes at `offset`; a short write (disk full) is 101.
std::uint16_t WriteAt(BaseFile& file, std::int64_t offset, const void* buffer, std::uint32_t count);
// Cuts the file at `length`.
std::uint16_t CutAt(BaseFile& file, std::int64_t length);
// Makes what was written durable without closing the file.
std::uint16_t CommitFile(BaseFile& file);

// Byte-range locks; offsets and lengths go to DOS as unsigned 32-bit words.
std::uint16_t LockRange(BaseFile& file, std::int32_t offset, std::int32_t length);
std::uint16_t LockRangeOnce(BaseFile& file, std::int32_t offset, std::int32_t length);
std::uint16_t UnlockRange(BaseFile& file, std::int32_t offset, std::int32_t length);  // never retried
// The whole-file lock, retried as LockRange is; the unlock never is.
std::uint16_t LockWholeFile(BaseFile& file);
std::uint16_t UnlockWholeFile(BaseFile& file);

}  // namespace support
