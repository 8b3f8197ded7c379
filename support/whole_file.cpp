#include "support/whole_file.h"

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace support {

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size, std::source_location where) {
  platform::Handle handle = platform::kNoHandle;
  platform::CheckIo(platform::CreateFile(name, handle), where);
  std::uint32_t done = 0;
  platform::CheckIo(platform::WriteFile(handle, data, size, done), where);
  platform::CheckIo(platform::CloseFile(handle), where);
}

}  // namespace support
