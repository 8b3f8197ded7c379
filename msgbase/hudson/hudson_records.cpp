#include "msgbase/hudson/hudson_records.h"

#include <algorithm>

#include "support/byte_layout.h"

namespace msgbase::hudson {

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes) {
  return {support::GetU16(bytes, kIdxNumber), support::GetU8(bytes, kIdxBoard)};
}

void EncodeIndexRecord(const IndexRecord& record, std::uint8_t* bytes) {
  support::PutU16(bytes, kIdxNumber, record.number);
  support::PutU8(bytes, kIdxBoard, record.board);
}

// Bytes past the length are zero, so that an entry always reads the same.
void EncodeNameEntry(std::string_view name, std::uint8_t* bytes) {
  std::fill(bytes, bytes + kNameIndexSize, std::uint8_t{0});
  support::PutCounted(bytes, 0, kNameCapacity, name);
}

}  // namespace msgbase::hudson
