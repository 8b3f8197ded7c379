// One-attempt file calls on an open base file, in DOS statuses. A read that
// must fill its block answers 100 when the file holds fewer bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/shared_file.h"

namespace msgbase::jam {

std::uint16_t OpenShared(support::DosFile& file, std::string_view name, std::uint32_t recordSize);
std::uint16_t CloseIfOpen(support::DosFile& file);
std::uint16_t ByteLength(support::DosFile& file, std::int64_t& length);
std::uint16_t ReadSomeAt(support::DosFile& file, std::int64_t offset, void* buffer, std::uint32_t count,
                         std::uint32_t& done);
std::uint16_t ReadExactAt(support::DosFile& file, std::int64_t offset, void* buffer, std::uint32_t count);
std::uint16_t WriteAt(support::DosFile& file, std::int64_t offset, const void* buffer, std::uint32_t count);
std::uint16_t CutAt(support::DosFile& file, std::int64_t length);

// The characters of `text` from 0-based `from`, at most `count`; empty past the end.
std::string Slice(std::string_view text, std::size_t from, std::size_t count = std::string_view::npos);

}  // namespace msgbase::jam
