// Shared file access: files that other programs use at the same time are
// opened deny-none, retried while another process holds them, and guarded by
// byte-range locks. No function here stops the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_file.h"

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

// Result codes of this module beyond the DOS numbers.
inline constexpr std::uint16_t kExtendNoBuffer = 10;
inline constexpr std::uint16_t kReadFromFileMissing = 8888;

// Result of the last BindName, ReadRecords, WriteRecords or OpenExisting.
extern std::uint16_t LastFileError;
// Access-and-sharing byte for opening an existing file; a helper that sets
// it leaves it set for whatever opens a file next.
extern std::uint8_t OpenMode;

// An untyped file: a bound name, a handle while open, and a record size.
// Positions and counts are in records.
struct DosFile {
  std::string name;
  platform::Handle handle = platform::kNoHandle;
  std::uint32_t recordSize = 128;
  bool IsOpen() const { return handle != platform::kNoHandle; }
};

bool BindName(DosFile& file, std::string_view name);
bool OpenExisting(DosFile& file, std::uint32_t recordSize);
bool ReadRecords(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t& done);
bool WriteRecords(DosFile& file, const void* buffer, std::uint32_t count);
std::uint16_t LockRange(DosFile& file, std::int32_t offset, std::int32_t length);
std::uint16_t LockRangeOnce(DosFile& file, std::int32_t offset, std::int32_t length);
std::uint16_t UnlockRange(DosFile& file, std::int32_t offset, std::int32_t length);
void CommitFile(DosFile& file);
bool SeekTo(DosFile& file, std::int32_t position);

// The rest of the untyped-file services the back-ends need; each returns the
// DOS status and touches nothing else.
std::uint16_t CreateRecordFile(DosFile& file, std::uint32_t recordSize);  // create or truncate
std::uint16_t CloseRecordFile(DosFile& file);
std::uint16_t RecordFileSize(DosFile& file, std::int32_t& records);
std::uint16_t RecordFilePosition(DosFile& file, std::int32_t& record);
std::uint16_t TruncateRecordFile(DosFile& file);  // at the current position

bool FileFound(std::string_view name);
std::int32_t SizeByName(std::string_view name);
std::uint16_t ReadFromFile(std::string_view name, void* buffer, std::uint32_t size, std::int32_t offset = 0);
std::uint16_t WriteToFile(std::string_view name, const void* buffer, std::uint32_t size, std::int32_t offset = 0);
std::uint16_t ExtendFile(std::string_view name, std::int32_t newSize);
// A new, empty, uniquely named file in the directory, created exclusively so
// that no other process can take the name; the caller owns (and removes) it.
// Empty when it could not be made.
std::string TempFileName(std::string_view directory);
bool MakePath(std::string_view path);

}  // namespace support
