/*
 * Positioned access to a DOS file handle: reads, writes and cuts seek to the byte offset they are
 * given, so none depends on where an earlier call left the file position. OpenShared comes first;
 * on a closed file the other file calls return kFileNotOpen.
 */
#include "msgbase/jam/jam_file_io.h"

#include "platform/dos_file.h"

namespace msgbase::jam {

namespace de = platform::dos_error;

std::uint16_t OpenShared(support::DosFile& file, std::string_view name, std::uint32_t recordSize) {
  CloseIfOpen(file);
  file.name = std::string(name);
  file.recordSize = recordSize;
  support::OpenMode = platform::kOpenReadWriteDenyNone;
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t status = platform::OpenFile(file.name, support::OpenMode, handle);
  // After a failed open the file stays closed, though its name and record size are already the new
  // ones.
  if (status == de::kOk) file.handle = handle;
  return status;
}

std::uint16_t CloseIfOpen(support::DosFile& file) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  std::uint16_t status = platform::CloseFile(file.handle);
  // Dropped even when the close fails, so the handle is not closed twice.
  file.handle = platform::kNoHandle;
  return status;
}

std::uint16_t ByteLength(support::DosFile& file, std::int64_t& length) {
  length = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  return platform::FileLength(file.handle, length);
}

std::uint16_t ReadSomeAt(support::DosFile& file, std::int64_t offset, void* buffer, std::uint32_t count,
                         std::uint32_t& done) {
  done = 0;
  if (!file.IsOpen()) return de::kFileNotOpen;
  std::uint16_t status = platform::SeekFile(file.handle, offset);
  if (status == de::kOk && count > 0) status = platform::ReadFile(file.handle, buffer, count, done);
  return status;
}

std::uint16_t ReadExactAt(support::DosFile& file, std::int64_t offset, void* buffer, std::uint32_t count) {
  std::uint32_t done = 0;
  std::uint16_t status = ReadSomeAt(file, offset, buffer, count, done);
  // With 20 bytes wanted and 12 left, ReadSomeAt reports success with done = 12; here that becomes
  // kDiskRead.
  if (status == de::kOk && done < count) status = de::kDiskRead;
  return status;
}

std::uint16_t WriteAt(support::DosFile& file, std::int64_t offset, const void* buffer, std::uint32_t count) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  std::uint16_t status = platform::SeekFile(file.handle, offset);
  std::uint32_t done = 0;
  if (status == de::kOk && count > 0) status = platform::WriteFile(file.handle, buffer, count, done);
  // A short write counts as failure, but the bytes already written stay in the file.
  if (status == de::kOk && done < count) status = de::kDiskWrite;
  return status;
}

std::uint16_t CutAt(support::DosFile& file, std::int64_t length) {
  if (!file.IsOpen()) return de::kFileNotOpen;
  // Truncation cuts at the file position, so this seek sets the new length.
  std::uint16_t status = platform::SeekFile(file.handle, length);
  if (status == de::kOk) status = platform::TruncateFile(file.handle);
  return status;
}

std::string Slice(std::string_view text, std::size_t from, std::size_t count) {
  // substr throws when from is past the end.
  if (from >= text.size()) return {};
  return std::string(text.substr(from, count));
}

}  // namespace msgbase::jam
