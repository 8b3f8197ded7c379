// A whole file read through the page cache without a copy: the bytes of a
// large file that is read once, from front to back or in jumps, are mapped
// instead of read into memory of the program's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // The file named, as it is now, read-only; one file operation. A file of
  // no bytes maps as empty.
  DosError Map(std::string_view name);
  void Unmap();
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
