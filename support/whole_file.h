// Writing a whole small file of the programs' own (a pointer file, the
// configuration record, the demo area list). The bytes go to a new file
// beside the old one, are synced, and the new file then replaces the old in
// one step: a failure at any point leaves the old file as it was and no
// temporary file behind, and a name that is a symbolic link is replaced, not
// followed. A read-only file is refused (5) before anything is written. Any
// failure is a run-time error reported at the caller's site.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace support {

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size,
                    std::source_location where = std::source_location::current());

}  // namespace support
