/*
 * Checks reading and writing of little-endian numbers and length-prefixed texts at given offsets
 * in a byte buffer.
 */
#include "support/byte_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace support {
namespace {

TEST(ByteLayout, LittleEndianFieldsAtTheirOffsets) {
  // The 0xEE filling shows any byte written outside a field; byte 0 must keep it.
  std::vector<std::uint8_t> b(12, 0xEE);
  PutU16(b.data(), 1, 0x1234);
  PutU32(b.data(), 3, 0xA1B2C3D4u);
  PutI32(b.data(), 7, -2);
  PutU8(b.data(), 11, 0x7F);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0xEE, 0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(GetU16(b.data(), 1), 0x1234);
  EXPECT_EQ(GetU32(b.data(), 3), 0xA1B2C3D4u);
  EXPECT_EQ(GetI32(b.data(), 7), -2);
  EXPECT_EQ(GetU8(b.data(), 11), 0x7F);
  // Offsets need no alignment or field border: the filling 0xEE is the low byte, 0x34 the high
  // one.
  EXPECT_EQ(GetU16(b.data(), 0), 0x34EE);
}

TEST(ByteLayout, CountedTextsKeepTheBytesBehindTheLength) {
  std::vector<std::uint8_t> b = {3, 'A', 'B', 'C', 'D', 'E'};
  EXPECT_EQ(GetCounted(b.data(), 0, 5), "ABC");
  // Only the length and two characters are written; the old 'C', 'D' and 'E' stay behind them.
  PutCounted(b.data(), 0, 5, "xy");
  EXPECT_EQ(b, (std::vector<std::uint8_t>{2, 'x', 'y', 'C', 'D', 'E'}));
  PutCounted(b.data(), 0, 5, "1234567");
  EXPECT_EQ(b, (std::vector<std::uint8_t>{5, '1', '2', '3', '4', '5'})) << "cut to the capacity";
  b[0] = 200;  // a damaged length byte reads no further than the field
  EXPECT_EQ(GetCounted(b.data(), 0, 5), "12345");
  PutCounted(b.data(), 0, 5, "");
  EXPECT_EQ(GetCounted(b.data(), 0, 5), "");
}

}  // namespace
}  // namespace support
