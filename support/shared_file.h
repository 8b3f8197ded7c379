// Named-file helpers for files that other programs use at the same time:
// existence and size by name, a block read or written at an offset of a named
// file, growing a file with zeros, a unique temporary name, making a folder
// path. Each opens and closes its own handle within the call, through the
// base-file layer, deny-none and retried while another process holds the
// file. No function here stops the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/base_file.h"

namespace support {

// Result codes of this module beyond the DOS numbers.
inline constexpr std::uint16_t kExtendNoBuffer = 10;
inline constexpr std::uint16_t kReadFromFileMissing = 8888;

// A directory search with the attributes read-only, hidden and archive finds
// the name: folders and system entries are not found. "X\Nul" stands for the
// folder X itself.
bool FileFound(std::string_view name);
// The size of the entry found with all attributes, or -1 when none.
std::int32_t SizeByName(std::string_view name);
// Reads `size` bytes at `offset`, read-only; 8888 when the file is missing,
// 100 when it holds fewer bytes.
std::uint16_t ReadFromFile(std::string_view name, void* buffer, std::uint32_t size, std::int32_t offset = 0);
// Writes `size` bytes at `offset`, creating the file when it is missing and
// never shortening it; a size of 0 only makes sure the file exists.
std::uint16_t WriteToFile(std::string_view name, const void* buffer, std::uint32_t size, std::int32_t offset = 0);
// Grows the file (created when missing) with zero bytes to `newSize`, in
// blocks of 8000 bytes; a longer file is left as it is.
std::uint16_t ExtendFile(std::string_view name, std::int32_t newSize);
// A new, empty, uniquely named file in the directory, created exclusively so
// that no other process can take the name; the caller owns (and removes) it.
// Empty when it could not be made.
std::string TempFileName(std::string_view directory);
// Makes every missing folder of the path; true when the folder exists after.
bool MakePath(std::string_view path);

}  // namespace support
