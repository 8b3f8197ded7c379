#include "support/shared_file.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "support/text.h"

namespace support {

namespace de = platform::dos_error;

std::uint16_t LastFileError = 0;
std::uint8_t OpenMode = platform::kOpenReadWriteCompat;

namespace {

constexpr std::uint8_t kFoundAsFile = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive;
constexpr std::uint8_t kAllAttributes = 0x3F;
constexpr std::uint32_t kExtendBlock = 8000;

std::uint16_t retryCount = kRetryCount;
std::uint16_t retryDelay = kRetryDelay;

// Without DOS file sharing the lock calls answer "invalid function"; that
// counts as a lock that worked.
std::uint16_t SharingAbsentIsSuccess(std::uint16_t status) {
  return status == de::kInvalidFunction ? de::kOk : status;
}

// Repeats `attempt` at once while another process holds the file (5).
template <typename Attempt>
std::uint16_t RetryWhileDenied(Attempt attempt) {
  std::uint16_t status = de::kOk;
  const unsigned attempts = std::max<unsigned>(retryCount, 1);
  for (unsigned i = 0; i < attempts; ++i) {
    status = attempt();
    if (status != de::kAccessDenied) break;
  }
  return status;
}

// DOS takes offsets and lengths as unsigned high and low words.
std::int64_t AsDosLong(std::int32_t value) { return static_cast<std::uint32_t>(value); }

std::uint16_t ByteCount(const DosFile& file, std::uint32_t count, std::uint32_t& bytes) {
  std::uint64_t total = static_cast<std::uint64_t>(count) * file.recordSize;
  if (total > std::numeric_limits<std::uint32_t>::max()) return de::kInvalidFunction;
  bytes = static_cast<std::uint32_t>(total);
  return de::kOk;
}

std::uint16_t SeekStatus(DosFile& file, std::int32_t position) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  return platform::SeekFile(file.handle, static_cast<std::int64_t>(position) * file.recordSize);
}

// Opens `name` with the current OpenMode, or creates it when it is not there.
// The file is created only if it is still missing, so that one another
// process made in the meantime is opened, not emptied.
std::uint16_t OpenOrCreate(DosFile& file, std::string_view name) {
  if (!BindName(file, name)) return LastFileError;
  if (!FileFound(name)) {
    platform::Handle handle = platform::kNoHandle;
    std::uint16_t status = platform::CreateNewFile(file.name, handle);
    if (status != de::kFileExists) {
      if (status == de::kOk) file.handle = handle;
      file.recordSize = 1;
      return status;
    }
  }
  return OpenExisting(file, 1) ? de::kOk : LastFileError;
}

// Closes a file that failed on its way; the first failure is what counts.
std::uint16_t CloseAfter(DosFile& file, std::uint16_t status) {
  if (!file.IsOpen()) return status;
  std::uint16_t closed = CloseRecordFile(file);
  return status != de::kOk ? status : closed;
}

bool IsNulDevice(std::string_view name) {
  std::string last = UpperText(platform::FileNamePart(name));
  return last == "NUL";
}

}  // namespace

std::uint16_t RetryCount() { return retryCount; }
std::uint16_t RetryDelay() { return retryDelay; }

void SetRetryPolicy(std::uint16_t count, std::uint16_t delayMs) {
  retryCount = count;
  retryDelay = delayMs;
}

void ResetRetryPolicy() { SetRetryPolicy(kRetryCount, kRetryDelay); }

bool BindName(DosFile& file, std::string_view name) {
  // Binding a file that is still open would lose its handle.
  if (file.IsOpen()) CloseRecordFile(file);
  file.name = std::string(name);
  LastFileError = de::kOk;
  return true;
}

bool OpenExisting(DosFile& file, std::uint32_t recordSize) {
  if (file.IsOpen()) CloseRecordFile(file);
  if (recordSize == 0) {
    LastFileError = de::kInvalidAccessCode;
    return false;
  }
  file.recordSize = recordSize;
  platform::Handle handle = platform::kNoHandle;
  LastFileError = RetryWhileDenied([&] { return platform::OpenFile(file.name, OpenMode, handle); });
  if (LastFileError == de::kOk) file.handle = handle;
  return LastFileError == de::kOk;
}

bool ReadRecords(DosFile& file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  std::uint32_t bytes = 0, moved = 0;
  LastFileError = !file.IsOpen() ? de::kFileNotOpen : ByteCount(file, count, bytes);
  if (LastFileError == de::kOk) {
    LastFileError = RetryWhileDenied([&] { return platform::ReadFile(file.handle, buffer, bytes, moved); });
  }
  if (LastFileError == de::kOk) done = moved / file.recordSize;
  return LastFileError == de::kOk;
}

bool WriteRecords(DosFile& file, const void* buffer, std::uint32_t count) {
  std::uint32_t bytes = 0, moved = 0;
  LastFileError = !file.IsOpen() ? de::kFileNotOpen : ByteCount(file, count, bytes);
  if (LastFileError == de::kOk) {
    LastFileError = RetryWhileDenied([&] { return platform::WriteFile(file.handle, buffer, bytes, moved); });
  }
  return LastFileError == de::kOk;
}

std::uint16_t LockRangeOnce(DosFile& file, std::int32_t offset, std::int32_t length) {
  return SharingAbsentIsSuccess(platform::LockRegion(file.handle, AsDosLong(offset), AsDosLong(length)));
}

// The wait also follows the last failed attempt, as it always did.
std::uint16_t LockRange(DosFile& file, std::int32_t offset, std::int32_t length) {
  std::uint16_t status = de::kOk;
  const unsigned attempts = std::max<unsigned>(retryCount, 1);
  for (unsigned i = 0; i < attempts; ++i) {
    status = LockRangeOnce(file, offset, length);
    if (status != de::kLockViolation) break;
    platform::SleepMilliseconds(retryDelay);
  }
  return status;
}

std::uint16_t UnlockRange(DosFile& file, std::int32_t offset, std::int32_t length) {
  return SharingAbsentIsSuccess(platform::UnlockRegion(file.handle, AsDosLong(offset), AsDosLong(length)));
}

void CommitFile(DosFile& file) {
  if (file.IsOpen()) platform::CommitFile(file.handle);
}

bool SeekTo(DosFile& file, std::int32_t position) { return SeekStatus(file, position) == de::kOk; }

std::uint16_t CreateRecordFile(DosFile& file, std::uint32_t recordSize) {
  if (file.IsOpen()) CloseRecordFile(file);
  if (recordSize == 0) return de::kInvalidAccessCode;
  file.recordSize = recordSize;
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t status = platform::CreateFile(file.name, handle);
  if (status == de::kOk) file.handle = handle;
  return status;
}

std::uint16_t CloseRecordFile(DosFile& file) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  std::uint16_t status = platform::CloseFile(file.handle);
  file.handle = platform::kNoHandle;
  return status;
}

std::uint16_t RecordFileSize(DosFile& file, std::int32_t& records) {
  records = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  std::int64_t length = 0;
  std::uint16_t status = platform::FileLength(file.handle, length);
  if (status == de::kOk) records = static_cast<std::int32_t>(length / file.recordSize);
  return status;
}

std::uint16_t RecordFilePosition(DosFile& file, std::int32_t& record) {
  record = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  std::int64_t position = 0;
  std::uint16_t status = platform::TellFile(file.handle, position);
  if (status == de::kOk) record = static_cast<std::int32_t>(position / file.recordSize);
  return status;
}

std::uint16_t TruncateRecordFile(DosFile& file) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  return platform::TruncateFile(file.handle);
}

// "X\Nul" stands for the folder X itself: DOS shows its NUL device in every
// existing folder, and callers test folders that way.
bool FileFound(std::string_view name) {
  if (name.empty()) return false;
  std::vector<platform::DirEntry> found;
  if (platform::FindFiles(name, kFoundAsFile, found) == de::kOk && !found.empty()) return true;
  if (!IsNulDevice(name)) return false;
  std::string_view folder = platform::DirectoryPart(name);
  return platform::DirectoryExists(folder.empty() ? std::string_view(".") : folder);
}

std::int32_t SizeByName(std::string_view name) {
  if (name.empty()) return -1;
  std::vector<platform::DirEntry> found;
  if (platform::FindFiles(name, kAllAttributes, found) != de::kOk || found.empty()) return -1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(found.front().size, std::numeric_limits<std::int32_t>::max()));
}

// The handle is closed on every path, a failed one included.
std::uint16_t ReadFromFile(std::string_view name, void* buffer, std::uint32_t size, std::int32_t offset) {
  if (!FileFound(name)) return kReadFromFileMissing;
  DosFile file;
  std::uint16_t status = BindName(file, name) ? de::kOk : LastFileError;
  if (status == de::kOk) {
    OpenMode = platform::kOpenReadDenyNone;
    if (!OpenExisting(file, 1)) status = LastFileError;
  }
  if (status == de::kOk) status = SeekStatus(file, offset);
  if (status == de::kOk) {
    std::uint32_t done = 0;
    if (!ReadRecords(file, buffer, size, done)) {
      status = LastFileError;
    } else if (done < size) {
      status = de::kDiskRead;  // the block asked for is not all there
    }
  }
  return CloseAfter(file, status);
}

std::uint16_t WriteToFile(std::string_view name, const void* buffer, std::uint32_t size, std::int32_t offset) {
  DosFile file;
  OpenMode = platform::kOpenReadWriteDenyNone;
  std::uint16_t status = OpenOrCreate(file, name);
  if (status == de::kOk) status = SeekStatus(file, offset);
  if (status == de::kOk && size > 0 && !WriteRecords(file, buffer, size)) status = LastFileError;
  return CloseAfter(file, status);
}

std::uint16_t ExtendFile(std::string_view name, std::int32_t newSize) {
  std::unique_ptr<std::uint8_t[]> zeros(new (std::nothrow) std::uint8_t[kExtendBlock]());
  if (!zeros) return kExtendNoBuffer;
  DosFile file;
  OpenMode = platform::kOpenReadWriteDenyNone;
  std::uint16_t status = OpenOrCreate(file, name);
  std::int64_t size = 0;
  if (status == de::kOk) status = platform::FileLength(file.handle, size);
  if (status == de::kOk) status = platform::SeekFile(file.handle, size);
  while (status == de::kOk && size < static_cast<std::int64_t>(newSize) - kExtendBlock) {
    if (!WriteRecords(file, zeros.get(), kExtendBlock)) status = LastFileError;
    size += kExtendBlock;
  }
  if (status == de::kOk && size < newSize) {
    if (!WriteRecords(file, zeros.get(), static_cast<std::uint32_t>(newSize - size))) status = LastFileError;
  }
  return CloseAfter(file, status);
}

std::string TempFileName(std::string_view directory) {
  std::string folder = WithBackslash(directory);
  std::string created;
  platform::Handle handle = platform::kNoHandle;
  if (platform::CreateTempFile(folder, created, handle) != de::kOk) return {};
  std::string name = folder + std::string(platform::FileNamePart(created));
  if (platform::CloseFile(handle) != de::kOk) {
    platform::DeleteFile(name);
    return {};
  }
  return name;
}

// Makes every missing folder along the path; a drive ("C:") or the root is
// never made, and folders that exist already are passed by.
bool MakePath(std::string_view path) {
  std::string folder = WithBackslash(path);
  if (folder.empty()) return platform::DirectoryExists(".");
  if (platform::DirectoryExists(folder)) return true;
  for (std::size_t i = 1; i < folder.size(); ++i) {
    if (!IsSeparator(folder[i]) || folder[i - 1] == ':' || IsSeparator(folder[i - 1])) continue;
    platform::MakeDirectory(std::string_view(folder).substr(0, i));
  }
  return platform::DirectoryExists(folder);
}

}  // namespace support
