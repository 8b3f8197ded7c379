/*
 * Wraps the platform's DOS-style file calls around a BaseFile, adding retries, a status for a
 * closed file and a record of what failed. An open or create first closes whatever the BaseFile
 * held and takes on the new name, and only success stores a handle. Reads, writes and locks then
 * work through that handle, and the statuses pass through one recording step on the way back. The
 * retry count and delay are shared by all files, while each BaseFile carries its own choice
 * whether access denied is retried.
 */
#include "support/base_file.h"

#include <algorithm>

#include "platform/clock.h"
#include "support/file_failure.h"

namespace support {

namespace de = platform::dos_error;

namespace {

// Read afresh at each turn of the retry loops, so a change also reaches files that are already
// open.
std::uint16_t retryCount = kRetryCount;
std::uint16_t retryDelay = kRetryDelay;

// At least 1 even for a count of 0; otherwise the lock loop would never run and would answer kOk
// for a lock nobody took.
unsigned Attempts() { return std::max<unsigned>(retryCount, 1); }

// Repeats `attempt` at once while another process holds the file (5), when
// the file asks for it.
template <typename Call>
std::uint16_t WithRetry(Retry retry, Call attempt) {
  std::uint16_t status = attempt();
  if (retry == Retry::kOnce) return status;
  // The first try counts: a retry count of 3 means one attempt above and at most two here, with no
  // wait between them.
  for (unsigned i = 1; i < Attempts() && status == de::kAccessDenied; ++i) status = attempt();
  return status;
}

// Without DOS file sharing the lock calls answer "invalid function"; that
// counts as a lock that worked.
std::uint16_t SharingAbsentIsSuccess(std::uint16_t status) { return status == de::kInvalidFunction ? de::kOk : status; }

// DOS takes offsets and lengths as unsigned high and low words.
std::int64_t AsDosLong(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Records a failure where it arises, with what the system said about it.
std::uint16_t Noted(std::uint16_t status, FileCall call, const BaseFile& file, std::int64_t offset = -1,
                    std::uint32_t count = 0, std::uint32_t done = 0) {
  if (status != de::kOk) {
    // The system's own error is fetched here, so this has to run before another platform call can
    // replace it.
    RecordFailure({call, file.name, offset, count, done, status, platform::LastSystemError(), {}, file.temporary});
  }
  return status;
}

FileCall OpenCall(std::uint8_t mode) {
  return mode == platform::kOpenReadDenyNone ? FileCall::kOpenForReading : FileCall::kOpenForWriting;
}

void Adopt(BaseFile& file, std::string_view name, Retry retry) {
  // Closed before the name changes, so that a failed close is recorded under the old file's name.
  CloseIfOpen(file);
  file.name.assign(name);  // keeps the room of the name before
  file.retry = retry;
  file.temporary = false;
}

}  // namespace

std::uint16_t RetryCount() { return retryCount; }
std::uint16_t RetryDelay() { return retryDelay; }

void SetRetryPolicy(std::uint16_t count, std::uint16_t delayMs) {
  retryCount = count;
  retryDelay = delayMs;
}

void ResetRetryPolicy() { SetRetryPolicy(kRetryCount, kRetryDelay); }

// On failure the BaseFile stays closed but keeps the new name, which the failure record needs.
std::uint16_t OpenShared(BaseFile& file, std::string_view name, std::uint8_t mode, Retry retry) {
  Adopt(file, name, retry);
  platform::Handle handle = platform::kNoHandle;
  const std::uint16_t status = WithRetry(retry, [&] { return platform::OpenFile(file.name, mode, handle); });
  if (status == de::kOk) file.handle = handle;
  return Noted(status, OpenCall(mode), file);
}

std::uint16_t OpenShared(BaseFile& file, std::string_view name, std::uint8_t mode, Retry retry, std::int64_t& length) {
  Adopt(file, name, retry);
  platform::Handle handle = platform::kNoHandle;
  const std::uint16_t status = WithRetry(retry, [&] { return platform::OpenFile(file.name, mode, handle, length); });
  if (status == de::kOk) file.handle = handle;
  return Noted(status, OpenCall(mode), file);
}

// The create itself is tried once; `retry` is only kept for the reads and writes that follow.
std::uint16_t CreateShared(BaseFile& file, std::string_view name, Retry retry) {
  Adopt(file, name, retry);
  platform::Handle handle = platform::kNoHandle;
  const std::uint16_t status = platform::CreateNewFile(file.name, handle);
  if (status == de::kOk) file.handle = handle;
  // "Exists" is how a caller learns that another process made it first.
  return status == de::kFileExists ? status : Noted(status, FileCall::kCreate, file);
}

std::uint16_t CreateUnique(BaseFile& file, std::string_view folder, platform::TempAccess access) {
  Adopt(file, "", Retry::kOnce);
  platform::Handle handle = platform::kNoHandle;
  // The platform call fills in file.name with the name it chose, so a failure is recorded under
  // the folder instead.
  const std::uint16_t status = platform::CreateTempFile(folder, file.name, handle, access);
  if (status == de::kOk) file.handle = handle;
  file.temporary = true;
  if (status != de::kOk) {
    RecordFailure({FileCall::kCreateTemporary, std::string(folder), -1, 0, 0, status, platform::LastSystemError(), {}});
  }
  return status;
}

std::uint16_t CloseIfOpen(BaseFile& file) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  const std::uint16_t status = platform::CloseFile(file.handle);
  // The handle is given up even when the close fails, so a second call answers kFileNotOpen rather
  // than closing it again.
  file.handle = platform::kNoHandle;
  return Noted(status, FileCall::kClose, file);
}

std::uint16_t ByteLength(BaseFile& file, std::int64_t& length) {
  length = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  return Noted(platform::FileLength(file.handle, length), FileCall::kLength, file);
}

std::int64_t DataFrom(BaseFile& file, std::int64_t offset) {
  // A closed file answers `offset` itself, as if data began right there.
  return file.IsOpen() ? platform::DataFrom(file.handle, offset) : offset;
}

std::uint16_t ReadSomeAt(BaseFile& file, std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  // Nothing to transfer: only the position is moved, and a seek that fails is still reported.
  if (count == 0) return Noted(platform::SeekFile(file.handle, offset), FileCall::kRead, file, offset);
  return Noted(WithRetry(file.retry, [&] { return platform::ReadFileAt(file.handle, offset, buffer, count, done); }),
               FileCall::kRead, file, offset, count);
}

// Stopping short of `count` is not turned into an error here; the caller learns the length from
// `done`.
std::uint16_t ReadToEndAt(BaseFile& file, std::int64_t offset, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  return Noted(
      WithRetry(file.retry, [&] { return platform::ReadFileAtOnce(file.handle, offset, buffer, count, done); }),
      FileCall::kRead, file, offset, count);
}

std::uint16_t ReadExactAt(BaseFile& file, std::int64_t offset, void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  std::uint16_t status = ReadSomeAt(file, offset, buffer, count, done);
  // ReadSomeAt has already recorded its own errors, so only the short read is added: 60 of 100
  // bytes gives kDiskRead with both numbers.
  if (status == de::kOk && done < count) status = Noted(de::kDiskRead, FileCall::kRead, file, offset, count, done);
  return status;
}

std::uint16_t WriteAt(BaseFile& file, std::int64_t offset, const void* buffer, std::uint32_t count) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  if (count == 0) return Noted(platform::SeekFile(file.handle, offset), FileCall::kWrite, file, offset);
  std::uint32_t done = 0;
  std::uint16_t status =
      WithRetry(file.retry, [&] { return platform::WriteFileAt(file.handle, offset, buffer, count, done); });
  // A write that stops early without an error becomes one, before the single recording below.
  if (status == de::kOk && done < count) status = de::kDiskWrite;
  return Noted(status, FileCall::kWrite, file, offset, count, done);
}

std::uint16_t CutAt(BaseFile& file, std::int64_t length) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  // TruncateFile takes no length and cuts at the current position, so the seek comes first, and a
  // failed seek leaves the file uncut.
  std::uint16_t status = platform::SeekFile(file.handle, length);
  if (status == de::kOk) status = platform::TruncateFile(file.handle);
  return Noted(status, FileCall::kCut, file, length);
}

std::uint16_t CommitFile(BaseFile& file) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  return Noted(platform::CommitFile(file.handle), FileCall::kSync, file);
}

// One attempt with no wait and nothing recorded, so a caller can probe a lock. A negative offset
// counts from the top of the 32-bit range: -1 becomes 4,294,967,295.
std::uint16_t LockRangeOnce(BaseFile& file, std::int32_t offset, std::int32_t length) {
  return SharingAbsentIsSuccess(platform::LockRegion(file.handle, AsDosLong(offset), AsDosLong(length)));
}

namespace {

// Repeats `attempt` while another holds the lock (33), waiting the retry
// delay after each failed attempt, the last one too.
template <typename Attempt>
std::uint16_t WhileLockedOut(Attempt attempt) {
  std::uint16_t status = de::kOk;
  for (unsigned i = 0; i < Attempts(); ++i) {
    status = attempt();
    if (status != de::kLockViolation) break;
    // With a count of 3 and a delay of 100, a lock held throughout costs 300 ms before 33 is
    // returned.
    platform::SleepMilliseconds(retryDelay);
  }
  return status;
}

}  // namespace

// Only the final status is recorded, not each refused attempt.
std::uint16_t LockRange(BaseFile& file, std::int32_t offset, std::int32_t length) {
  return Noted(WhileLockedOut([&] { return LockRangeOnce(file, offset, length); }), FileCall::kLock, file,
               AsDosLong(offset));
}

// Takes the same offset and length as the lock, converted the same way so that both name one
// region. A failure is returned but not recorded.
std::uint16_t UnlockRange(BaseFile& file, std::int32_t offset, std::int32_t length) {
  return SharingAbsentIsSuccess(platform::UnlockRegion(file.handle, AsDosLong(offset), AsDosLong(length)));
}

std::uint16_t LockWholeFile(BaseFile& file) {
  return Noted(WhileLockedOut([&] { return SharingAbsentIsSuccess(platform::LockWholeFile(file.handle)); }),
               FileCall::kLock, file);
}

std::uint16_t UnlockWholeFile(BaseFile& file) { return SharingAbsentIsSuccess(platform::UnlockWholeFile(file.handle)); }

}  // namespace support
