// Files of the fuzz targets: a scratch folder of the process, removed at
// exit, and whole files read as seeds.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzzing {

// `prefix` + the process id under the temporary folder, made once.
inline const std::filesystem::path& ScratchFolder(const std::string& prefix) {
  static const std::filesystem::path folder = [&] {
    auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(""), ignored);
    });
    return dir;
  }();
  return folder;
}

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzzing
