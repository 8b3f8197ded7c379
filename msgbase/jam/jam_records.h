// The records of a JAM base as they lie on disk: little-endian fields at
// fixed offsets, read and written through support/byte_layout.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace msgbase::jam {

// ".JHR" offset 0: the base header.
inline constexpr std::size_t kBaseHeaderSize = 1024;
inline constexpr std::size_t kBaseSignature = 0;
inline constexpr std::size_t kBaseCreatedTime = 4;
inline constexpr std::size_t kBaseChangeCounter = 8;
inline constexpr std::size_t kBaseActiveCount = 12;
inline constexpr std::size_t kBasePasswordHash = 16;
inline constexpr std::size_t kBaseBaseNumber = 20;

// A message header; its subfields follow directly.
inline constexpr std::size_t kMessageHeaderSize = 76;
inline constexpr std::size_t kMsgSignature = 0;
inline constexpr std::size_t kMsgRevision = 4;
inline constexpr std::size_t kMsgReserved1 = 6;
inline constexpr std::size_t kMsgSubfieldBytes = 8;
inline constexpr std::size_t kMsgReadCount = 12;
inline constexpr std::size_t kMsgIdCrc = 16;
inline constexpr std::size_t kMsgReplyIdCrc = 20;
inline constexpr std::size_t kMsgRepliesTo = 24;
inline constexpr std::size_t kMsgFirstReply = 28;
inline constexpr std::size_t kMsgNextReply = 32;
inline constexpr std::size_t kMsgWrittenTime = 36;
inline constexpr std::size_t kMsgReceivedTime = 40;
inline constexpr std::size_t kMsgProcessedTime = 44;
inline constexpr std::size_t kMsgNumber = 48;
inline constexpr std::size_t kMsgAttributes = 52;
inline constexpr std::size_t kMsgAttributes2 = 56;
inline constexpr std::size_t kMsgTextOffset = 60;
inline constexpr std::size_t kMsgTextLength = 64;
inline constexpr std::size_t kMsgPasswordHash = 68;
inline constexpr std::size_t kMsgCharge = 72;

// Subfield head: kind, high kind, data length; the data follows.
inline constexpr std::size_t kSubfieldHeadSize = 8;
inline constexpr std::size_t kSubKind = 0;
inline constexpr std::size_t kSubKindHigh = 2;
inline constexpr std::size_t kSubDataLength = 4;

// ".JDX": one record per message number.
inline constexpr std::size_t kIndexRecordSize = 8;
inline constexpr std::size_t kIdxReceiverCrc = 0;
inline constexpr std::size_t kIdxHeaderOffset = 4;

// ".JLR": one record per user.
inline constexpr std::size_t kLastReadRecordSize = 16;
inline constexpr std::size_t kLrUserCrc = 0;
inline constexpr std::size_t kLrUserKey = 4;
inline constexpr std::size_t kLrLastReadNumber = 8;
inline constexpr std::size_t kLrHighestRead = 12;

inline constexpr std::uint32_t kNoCrc = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoPassword = 0xFFFFFFFF;
inline constexpr std::string_view kSignature{"JAM\0", 4};

// Attribute bits of a message header.
inline constexpr std::uint32_t kAttrLocal = 0x00000001;
inline constexpr std::uint32_t kAttrPrivate = 0x00000004;
inline constexpr std::uint32_t kAttrReceived = 0x00000008;
inline constexpr std::uint32_t kAttrSent = 0x00000010;
inline constexpr std::uint32_t kAttrKillSent = 0x00000020;
inline constexpr std::uint32_t kAttrCrash = 0x00000100;
inline constexpr std::uint32_t kAttrFileRequest = 0x00001000;
inline constexpr std::uint32_t kAttrFileAttached = 0x00002000;
inline constexpr std::uint32_t kAttrReceiptRequest = 0x00010000;
inline constexpr std::uint32_t kAttrConfirmRequest = 0x00020000;
inline constexpr std::uint32_t kAttrTypeLocal = 0x00800000;
inline constexpr std::uint32_t kAttrTypeEcho = 0x01000000;
inline constexpr std::uint32_t kAttrTypeNet = 0x02000000;
inline constexpr std::uint32_t kAttrDeleted = 0x80000000;

// Subfield kinds.
inline constexpr std::uint16_t kSubOriginAddress = 0;
inline constexpr std::uint16_t kSubDestinationAddress = 1;
inline constexpr std::uint16_t kSubSenderName = 2;
inline constexpr std::uint16_t kSubReceiverName = 3;
inline constexpr std::uint16_t kSubMsgId = 4;
inline constexpr std::uint16_t kSubReplyId = 5;
inline constexpr std::uint16_t kSubSubject = 6;
inline constexpr std::uint16_t kSubPid = 7;
inline constexpr std::uint16_t kSubVia = 8;
inline constexpr std::uint16_t kSubAttachedFile = 9;
inline constexpr std::uint16_t kSubRequestedFile = 11;
inline constexpr std::uint16_t kSubOtherKludge = 2000;
inline constexpr std::uint16_t kSubSeenBy = 2001;
inline constexpr std::uint16_t kSubPath = 2002;
inline constexpr std::uint16_t kSubFlags = 2003;
inline constexpr std::uint16_t kSubTzutc = 2004;

// Removal sets both fields to all ones. Only the offset decides: a message
// without a receiver name carries the all-ones checksum of the empty text.
// An offset inside the base header names no message either: a record of
// zeros (a file grown but never written, or another writer's blank) is a
// removed one. Offsets are unsigned: headers may lie up to 4 GiB.
inline constexpr std::uint32_t kRemovedOffset = 0xFFFFFFFF;
struct IndexRecord {
  std::uint32_t receiverCrc = kNoCrc;
  std::uint32_t headerOffset = kRemovedOffset;
  bool IsLive() const { return headerOffset >= kBaseHeaderSize && headerOffset != kRemovedOffset; }
};

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes);
void EncodeIndexRecord(const IndexRecord& record, std::uint8_t* bytes);

struct LastReadRecord {
  std::uint32_t userCrc = 0;
  std::uint32_t userKey = 0;
  std::uint32_t lastReadNumber = 0;
  std::uint32_t highestRead = 0;
};

LastReadRecord DecodeLastReadRecord(const std::uint8_t* bytes);
void EncodeLastReadRecord(const LastReadRecord& record, std::uint8_t* bytes);

// The checksum of names and identifiers kept in the index and headers.
std::uint32_t JamNameCrc(std::string_view text);

}  // namespace msgbase::jam
