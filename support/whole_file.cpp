#include "support/whole_file.h"

#include <string>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace support {

namespace de = platform::dos_error;

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size, std::source_location where) {
  // The same refusal the in-place write gave, before a byte is written.
  std::uint8_t attributes = 0;
  if (platform::GetAttributes(name, attributes) == de::kOk &&
      (attributes & (platform::kAttrReadOnly | platform::kAttrDirectory)) != 0) {
    platform::RunError(de::kAccessDenied, where);
  }
  std::string temporary;
  platform::Handle handle = platform::kNoHandle;
  platform::CheckIo(platform::CreateTempFile(platform::DirectoryPart(name), temporary, handle), where);
  std::uint32_t done = 0;
  platform::DosError error = platform::WriteFile(handle, data, size, done);
  if (error == de::kOk) error = platform::CommitFile(handle);
  platform::DosError closed = platform::CloseFile(handle);
  if (error == de::kOk) error = closed;
  if (error == de::kOk) error = platform::ReplaceFile(temporary, name);
  if (error != de::kOk) {
    platform::DeleteFile(temporary);
    platform::RunError(error, where);
  }
}

}  // namespace support
