// The files of the base a fuzz target reads, in the order in which its
// input packs them: a 32-bit little-endian length for each file but the
// last, then the files' bytes, the last taking the rest.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

std::vector<std::string> FuzzBaseParts();

// One file of the base a run reads, written anew.
inline void WriteFuzzPart(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The base name in a folder of this process's own, removed at exit.
inline std::string FuzzBasePath(const std::string& prefix) {
  static const std::string path = [&] {
    auto dir = std::filesystem::temp_directory_path() / (prefix + "-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    static const std::filesystem::path folder = dir;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return (dir / "FUZZ").string();
  }();
  return path;
}
