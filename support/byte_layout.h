// Little-endian fields of records stored on disk, at explicit offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

inline std::uint8_t GetU8(const std::uint8_t* p, std::size_t off) { return p[off]; }
inline std::uint16_t GetU16(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::uint16_t>(p[off] | (p[off + 1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p, std::size_t off) {
  return static_cast<std::uint32_t>(p[off]) | (static_cast<std::uint32_t>(p[off + 1]) << 8) |
         (static_cast<std::uint32_t>(p[off + 2]) << 16) | (static_cast<std::uint32_t>(p[off + 3]) << 24);
}
inline std::int32_t GetI32(const std::uint8_t* p, std::size_t off) { return static_cast<std::int32_t>(GetU32(p, off)); }

inline void PutU8(std::uint8_t* p, std::size_t off, std::uint8_t v) { p[off] = v; }
inline void PutU16(std::uint8_t* p, std::size_t off, std::uint16_t v) {
  p[off] = static_cast<std::uint8_t>(v);
  p[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutI32(std::uint8_t* p, std::size_t off, std::int32_t v) { PutU32(p, off, static_cast<std::uint32_t>(v)); }

// A length-prefixed text field of capacity N occupies N + 1 bytes.
inline std::string GetCounted(const std::uint8_t* p, std::size_t off, std::size_t capacity) {
  std::size_t n = p[off];
  if (n > capacity) n = capacity;
  return std::string(reinterpret_cast<const char*>(p + off + 1), n);
}
// Stores at most `capacity` characters; bytes behind the new length are left as they were.
inline void PutCounted(std::uint8_t* p, std::size_t off, std::size_t capacity, std::string_view text) {
  std::size_t n = text.size() < capacity ? text.size() : capacity;
  p[off] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) p[off + 1 + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace support
