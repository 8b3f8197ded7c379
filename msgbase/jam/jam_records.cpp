#include "msgbase/jam/jam_records.h"

#include "support/byte_layout.h"

namespace msgbase::jam {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    // Low bit first: 128 shifts seven times down to 1, and the eighth step leaves 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// Only A to Z fold; every other byte passes as it is.
std::uint8_t FoldAsciiLetter(std::uint8_t ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<std::uint8_t>(ch + 32) : ch;
}

}  // namespace

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes) {
  return {support::GetU32(bytes, kIdxReceiverCrc), support::GetU32(bytes, kIdxHeaderOffset)};
}

void EncodeIndexRecord(const IndexRecord& record, std::uint8_t* bytes) {
  support::PutU32(bytes, kIdxReceiverCrc, record.receiverCrc);
  support::PutU32(bytes, kIdxHeaderOffset, record.headerOffset);
}

LastReadRecord DecodeLastReadRecord(const std::uint8_t* bytes) {
  // Values bind by position, and the four fields share one type, so a swapped pair would still
  // compile.
  return {support::GetU32(bytes, kLrUserCrc), support::GetU32(bytes, kLrUserKey),
          support::GetU32(bytes, kLrLastReadNumber), support::GetU32(bytes, kLrHighestRead)};
}

void EncodeLastReadRecord(const LastReadRecord& record, std::uint8_t* bytes) {
  support::PutU32(bytes, kLrUserCrc, record.userCrc);
  support::PutU32(bytes, kLrUserKey, record.userKey);
  support::PutU32(bytes, kLrLastReadNumber, record.lastReadNumber);
  support::PutU32(bytes, kLrHighestRead, record.highestRead);
}

// CRC-32 without the final inversion, over the case-folded characters.
std::uint32_t JamNameCrc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char ch : text) {
    std::uint8_t folded = FoldAsciiLetter(static_cast<std::uint8_t>(ch));
    crc = kCrcTable[(crc ^ folded) & 0xFF] ^ (crc >> 8);
  }
  // A final inversion would turn the empty text's result into 0, no longer equal to kNoCrc.
  return crc;
}

}  // namespace msgbase::jam
