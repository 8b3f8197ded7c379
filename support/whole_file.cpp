#include "support/whole_file.h"

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace support {

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size, std::source_location where) {
  platform::CheckIo(platform::ReplaceWholeFile(name, data, size), name, where);
}

}  // namespace support
