// Writing a whole small file of the programs' own (a pointer file, the
// configuration record): create or truncate, write, close. Any failure is a
// run-time error reported at the caller's site.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

namespace support {

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size,
                    std::source_location where = std::source_location::current());

}  // namespace support
