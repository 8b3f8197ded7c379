#include "support/shared_file.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "support/file_failure.h"
#include "support/text.h"

namespace support {

namespace de = platform::dos_error;

namespace {

constexpr std::uint8_t kFoundAsFile = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrArchive;
constexpr std::uint8_t kAllAttributes = 0x3F;
constexpr std::uint32_t kExtendBlock = 8000;

// Opens `name` read-write, or creates it when it is not there. The file is
// created only if it is still missing, so that one another process made in
// the meantime is opened, not emptied.
std::uint16_t OpenOrCreate(BaseFile& file, std::string_view name) {
  if (!FileFound(name)) {
    std::uint16_t status = CreateShared(file, name, Retry::kWhileDenied);
    if (status != de::kFileExists) return status;
  }
  return OpenShared(file, name, platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
}

// Closes a file that failed on its way; the first failure is what counts.
std::uint16_t CloseAfter(BaseFile& file, std::uint16_t status) {
  if (!file.IsOpen()) return status;
  std::uint16_t closed = CloseIfOpen(file);
  return status != de::kOk ? status : closed;
}

bool IsNulDevice(std::string_view name) { return UpperText(platform::FileNamePart(name)) == "NUL"; }

}  // namespace

// DOS shows its NUL device in every existing folder, and callers test
// folders that way.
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
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(found.front().size, std::numeric_limits<std::int32_t>::max()));
}

// The handle is closed on every path, a failed one included.
std::uint16_t ReadFromFile(std::string_view name, void* buffer, std::uint32_t size, std::int32_t offset) {
  if (!FileFound(name)) {
    RecordFailure({FileCall::kOpenForReading, std::string(name), -1, 0, 0, de::kFileNotFound, 0, {}});
    return kReadFromFileMissing;
  }
  BaseFile file;
  std::uint16_t status = OpenShared(file, name, platform::kOpenReadDenyNone, Retry::kWhileDenied);
  if (status == de::kOk) status = ReadExactAt(file, offset, buffer, size);
  return CloseAfter(file, status);
}

std::uint16_t WriteToFile(std::string_view name, const void* buffer, std::uint32_t size, std::int32_t offset) {
  BaseFile file;
  std::uint16_t status = OpenOrCreate(file, name);
  if (status == de::kOk) status = WriteAt(file, offset, buffer, size);
  return CloseAfter(file, status);
}

std::uint16_t ExtendFile(std::string_view name, std::int32_t newSize) {
  std::unique_ptr<std::uint8_t[]> zeros(new (std::nothrow) std::uint8_t[kExtendBlock]());
  if (!zeros) return kExtendNoBuffer;
  BaseFile file;
  std::uint16_t status = OpenOrCreate(file, name);
  std::int64_t size = 0;
  if (status == de::kOk) status = ByteLength(file, size);
  while (status == de::kOk && size < static_cast<std::int64_t>(newSize) - kExtendBlock) {
    status = WriteAt(file, size, zeros.get(), kExtendBlock);
    size += kExtendBlock;
  }
  if (status == de::kOk && size < newSize) {
    status = WriteAt(file, size, zeros.get(), static_cast<std::uint32_t>(newSize - size));
  }
  return CloseAfter(file, status);
}

std::string TempFileName(std::string_view directory) {
  std::string folder = WithBackslash(directory);
  BaseFile file;
  if (CreateUnique(file, folder) != de::kOk) return {};
  std::string name = folder + std::string(platform::FileNamePart(file.name));
  if (CloseIfOpen(file) != de::kOk) {
    platform::DeleteFile(name);
    return {};
  }
  return name;
}

// A drive ("C:") or the root is never made, and folders that exist already
// are passed by.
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
