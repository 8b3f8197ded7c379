// The names a back-end opens its files by: first as it creates them (the
// extension in the case of the base name in front of it), and once a file
// turned out to be on disk in another spelling, by that spelling, so that
// each later open of the base looks once per file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/base_file.h"

namespace msgbase {

class BaseFileNames {
 public:
  // A new base name: nothing found yet.
  void SetBase(std::string_view base);
  // The file `extension` of the base as the base creates it.
  std::string Created(std::string_view extension) const;
  // Opens the existing file `extension`: by the spelling found before, where
  // it is still there, else as created (the platform finds other spellings).
  std::uint16_t Open(support::BaseFile& file, std::string_view extension, std::uint8_t mode, support::Retry retry);

 private:
  std::string base_;
  std::vector<std::pair<std::string, std::string>> found_;  // extension, host path
};

}  // namespace msgbase
