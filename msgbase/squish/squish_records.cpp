/*
 * Converts frame headers and index records between structs and their on-disk bytes, and hashes
 * names for the index. Each decoder and its encoder must use the same offsets and widths, so that
 * a record read and written back is unchanged.
 */
#include "msgbase/squish/squish_records.h"

#include "support/byte_layout.h"

namespace msgbase::squish {

using support::GetU16;
using support::GetU32;
using support::PutU16;
using support::PutU32;

// Needs 28 readable bytes; frameId is returned as found, not compared with kFrameId.
FrameHeader DecodeFrameHeader(const std::uint8_t* bytes) {
  FrameHeader frame;
  frame.frameId = GetU32(bytes, kFhFrameId);
  frame.nextFrame = GetU32(bytes, kFhNextFrame);
  frame.prevFrame = GetU32(bytes, kFhPrevFrame);
  frame.frameLength = GetU32(bytes, kFhFrameLength);
  frame.messageLength = GetU32(bytes, kFhMessageLength);
  frame.controlLength = GetU32(bytes, kFhControlLength);
  frame.frameType = GetU16(bytes, kFhFrameType);
  frame.reserved = GetU16(bytes, kFhReserved);
  return frame;
}

void EncodeFrameHeader(const FrameHeader& frame, std::uint8_t* bytes) {
  PutU32(bytes, kFhFrameId, frame.frameId);
  PutU32(bytes, kFhNextFrame, frame.nextFrame);
  PutU32(bytes, kFhPrevFrame, frame.prevFrame);
  PutU32(bytes, kFhFrameLength, frame.frameLength);
  PutU32(bytes, kFhMessageLength, frame.messageLength);
  PutU32(bytes, kFhControlLength, frame.controlLength);
  PutU16(bytes, kFhFrameType, frame.frameType);
  PutU16(bytes, kFhReserved, frame.reserved);
}

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes) {
  // Values fill the struct by position, so their order must follow IndexRecord's members.
  return {GetU32(bytes, kIxFrameOffset), GetU32(bytes, kIxMessageId), GetU32(bytes, kIxNameHash)};
}

void EncodeIndexRecord(const IndexRecord& record, std::uint8_t* bytes) {
  PutU32(bytes, kIxFrameOffset, record.frameOffset);
  PutU32(bytes, kIxMessageId, record.messageId);
  PutU32(bytes, kIxNameHash, record.nameHash);
}

std::uint32_t SquishNameHash(std::string_view text) {
  std::uint32_t h = 0;
  for (char ch : text) {
    // Unsigned, so bytes above 127 add to the hash instead of subtracting where char is signed.
    std::uint8_t c = static_cast<std::uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + 32);
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    // ORs the top four bits into bits 4 to 7; "Ab" never gets here, giving 0x61, then 0x672.
    if (g != 0) h = h | (g >> 24) | g;
  }
  return h & 0x7FFFFFFFu;
}

}  // namespace msgbase::squish
