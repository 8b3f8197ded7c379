// The records of a Squish base as they lie on disk: little-endian fields at
// fixed offsets, read and written through support/byte_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace msgbase::squish {

// ".SQD" offset 0: the base header. Other programs may write a longer one.
inline constexpr std::size_t kBaseHeaderSize = 256;
inline constexpr std::size_t kMaxBaseHeaderSize = 356;
inline constexpr std::size_t kBhHeaderLength = 0;
inline constexpr std::size_t kBhMessageCount = 4;
inline constexpr std::size_t kBhHighMessage = 8;
inline constexpr std::size_t kBhKeepFirst = 12;
inline constexpr std::size_t kBhHighWater = 16;
inline constexpr std::size_t kBhNextId = 20;
inline constexpr std::size_t kBhBaseName = 24;
inline constexpr std::size_t kBaseNameSize = 80;
inline constexpr std::size_t kBhFirstFrame = 104;
inline constexpr std::size_t kBhLastFrame = 108;
inline constexpr std::size_t kBhFirstFree = 112;
inline constexpr std::size_t kBhLastFree = 116;
inline constexpr std::size_t kBhEndOfFrames = 120;
inline constexpr std::size_t kBhMaxMessages = 124;
inline constexpr std::size_t kBhKeepDays = 128;
inline constexpr std::size_t kBhFrameHeaderSize = 130;

// A frame header; the frame's own bytes start FrameHeaderSize bytes after it.
inline constexpr std::size_t kFrameHeaderSize = 28;
inline constexpr std::size_t kFhFrameId = 0;
inline constexpr std::size_t kFhNextFrame = 4;
inline constexpr std::size_t kFhPrevFrame = 8;
inline constexpr std::size_t kFhFrameLength = 12;
inline constexpr std::size_t kFhMessageLength = 16;
inline constexpr std::size_t kFhControlLength = 20;
inline constexpr std::size_t kFhFrameType = 24;
inline constexpr std::size_t kFhReserved = 26;

inline constexpr std::uint32_t kFrameId = 0xAFAE4453;
inline constexpr std::uint16_t kMessageFrame = 0;
inline constexpr std::uint16_t kFreeFrame = 1;

// The message header at the start of a message frame; the text follows.
inline constexpr std::size_t kMessageHeaderSize = 238;
inline constexpr std::size_t kMhAttributes = 0;
inline constexpr std::size_t kMhFrom = 4;
inline constexpr std::size_t kMhTo = 40;
inline constexpr std::size_t kNameFieldSize = 36;
inline constexpr std::size_t kMhSubject = 76;
inline constexpr std::size_t kSubjectFieldSize = 72;
inline constexpr std::size_t kMhOrigin = 148;
inline constexpr std::size_t kMhDest = 156;
inline constexpr std::size_t kMhWrittenDate = 164;
inline constexpr std::size_t kMhArrivedDate = 168;
inline constexpr std::size_t kMhUtcOffset = 172;
inline constexpr std::size_t kMhRepliesTo = 174;
inline constexpr std::size_t kMhReplyIds = 178;
inline constexpr std::size_t kMhFtsDate = 218;
inline constexpr std::size_t kFtsDateSize = 20;

// ".SQI": one record per message, in message order.
inline constexpr std::size_t kIndexRecordSize = 12;
inline constexpr std::size_t kIxFrameOffset = 0;
inline constexpr std::size_t kIxMessageId = 4;
inline constexpr std::size_t kIxNameHash = 8;

// ".SQL": one 32-bit number per user.
inline constexpr std::size_t kLastReadSize = 4;

// Attribute bits of a message header.
inline constexpr std::uint32_t kAttrPrivate = 0x0001;
inline constexpr std::uint32_t kAttrCrash = 0x0002;
inline constexpr std::uint32_t kAttrReceived = 0x0004;
inline constexpr std::uint32_t kAttrSent = 0x0008;
inline constexpr std::uint32_t kAttrFileAttached = 0x0010;
inline constexpr std::uint32_t kAttrKillSent = 0x0080;
inline constexpr std::uint32_t kAttrLocal = 0x0100;
inline constexpr std::uint32_t kAttrFileRequest = 0x0800;
inline constexpr std::uint32_t kAttrReceiptRequest = 0x1000;
inline constexpr std::uint32_t kAttrReturnReceipt = 0x2000;
inline constexpr std::uint32_t kAttrConfirmRequest = 0x4000;
inline constexpr std::uint32_t kAttrScanned = 0x10000;

struct FrameHeader {
  std::uint32_t frameId = 0;
  std::uint32_t nextFrame = 0;
  std::uint32_t prevFrame = 0;
  std::uint32_t frameLength = 0;
  std::uint32_t messageLength = 0;
  std::uint32_t controlLength = 0;
  std::uint16_t frameType = 0;
  std::uint16_t reserved = 0;
  bool operator==(const FrameHeader&) const = default;
};

FrameHeader DecodeFrameHeader(const std::uint8_t* bytes);
void EncodeFrameHeader(const FrameHeader& frame, std::uint8_t* bytes);

struct IndexRecord {
  std::uint32_t frameOffset = 0;
  std::uint32_t messageId = 0;
  std::uint32_t nameHash = 0;
  bool operator==(const IndexRecord&) const = default;
};

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes);

// A record past MessageCount that names no frame (offset 0 is the base
// header's) is the format's slack: the blank record (0, 0xFFFFFFFF,
// 0xFFFFFFFF) other writers leave behind a removal and pad an append with,
// or the zeros of a file made longer. It holds no message.
inline bool IsSlack(const IndexRecord& record) { return record.frameOffset == 0; }
void EncodeIndexRecord(const IndexRecord& record, std::uint8_t* bytes);

// A message number the interface can answer: 1 to the largest signed
// number. No writer gives out 0; a record with another number is damage.
inline bool NumberFits(std::uint32_t id) { return id >= 1 && id <= 0x7FFFFFFFu; }

// The hash of a receiver name kept in the index; "A" and "a" hash alike.
std::uint32_t SquishNameHash(std::string_view text);

}  // namespace msgbase::squish
