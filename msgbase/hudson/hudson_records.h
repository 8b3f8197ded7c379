// The records of a Hudson base as they lie on disk: five files shared by up
// to 200 boards, little-endian fields at fixed offsets, read and written
// through support/byte_layout.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace msgbase::hudson {

// File names as a new base gets them; existing files are found whatever
// their case.
inline constexpr std::string_view kInfoName = "MSGINFO.BBS";
inline constexpr std::string_view kIndexName = "MSGIDX.BBS";
inline constexpr std::string_view kNameIndexName = "MSGTOIDX.BBS";
inline constexpr std::string_view kHeaderName = "MSGHDR.BBS";
inline constexpr std::string_view kTextName = "MSGTXT.BBS";
inline constexpr std::string_view kEchoListName = "ECHOMAIL.BBS";
inline constexpr std::string_view kNetListName = "NETMAIL.BBS";
inline constexpr std::string_view kLastReadName = "LastRead.Bbs";

inline constexpr std::uint16_t kBoards = 200;

// MSGINFO.BBS: one record. Writers lock the two bytes just past it: 406,
// and 407 where other Hudson software on Linux takes its lock.
inline constexpr std::size_t kInfoSize = 406;
inline constexpr std::size_t kInfoLowest = 0;
inline constexpr std::size_t kInfoHighest = 2;
inline constexpr std::size_t kInfoMessageCount = 4;
inline constexpr std::size_t kInfoBoardCounts = 6;  // board b at 4 + 2 * b
inline constexpr std::int32_t kLockOffset = 406;
inline constexpr std::int32_t kLockLength = 2;

// MSGIDX.BBS: number and board of every message ever saved.
inline constexpr std::size_t kIndexSize = 3;
inline constexpr std::size_t kIdxNumber = 0;
inline constexpr std::size_t kIdxBoard = 2;
inline constexpr std::uint16_t kRemovedNumber = 0xFFFF;

// MSGTOIDX.BBS: the receiver of every message, a counted text of 35.
inline constexpr std::size_t kNameIndexSize = 36;
inline constexpr std::size_t kNameCapacity = 35;
inline constexpr std::string_view kDeletedEntry = "* Deleted *";
inline constexpr std::string_view kReceivedEntry = "* Received *";

// MSGHDR.BBS: one header per message ever saved.
inline constexpr std::size_t kHeaderSize = 187;
inline constexpr std::size_t kHdrNumber = 0;
inline constexpr std::size_t kHdrRepliesTo = 2;
inline constexpr std::size_t kHdrFirstReply = 4;
inline constexpr std::size_t kHdrReadCount = 6;
inline constexpr std::size_t kHdrFirstBlock = 8;
inline constexpr std::size_t kHdrBlockCount = 10;
inline constexpr std::size_t kHdrToNet = 12;
inline constexpr std::size_t kHdrToNode = 14;
inline constexpr std::size_t kHdrFromNet = 16;
inline constexpr std::size_t kHdrFromNode = 18;
inline constexpr std::size_t kHdrToZone = 20;
inline constexpr std::size_t kHdrFromZone = 21;
inline constexpr std::size_t kHdrCost = 22;
inline constexpr std::size_t kHdrMessageFlags = 24;
inline constexpr std::size_t kHdrNetFlags = 25;
inline constexpr std::size_t kHdrBoard = 26;
inline constexpr std::size_t kHdrTime = 27;      // counted text of 5
inline constexpr std::size_t kHdrDate = 33;      // counted text of 8
inline constexpr std::size_t kHdrToName = 42;    // counted text of 35
inline constexpr std::size_t kHdrFromName = 78;  // counted text of 35
inline constexpr std::size_t kHdrSubject = 114;  // counted text of 72
inline constexpr std::size_t kTimeCapacity = 5;
inline constexpr std::size_t kDateCapacity = 8;
inline constexpr std::size_t kSubjectCapacity = 72;

// messageFlags.
inline constexpr std::uint8_t kMsgDeleted = 0x01;
inline constexpr std::uint8_t kMsgNetPending = 0x02;
inline constexpr std::uint8_t kMsgNetMail = 0x04;
inline constexpr std::uint8_t kMsgPrivate = 0x08;
inline constexpr std::uint8_t kMsgReceived = 0x10;
inline constexpr std::uint8_t kMsgEchoPending = 0x20;
inline constexpr std::uint8_t kMsgLocal = 0x40;

// netFlags.
inline constexpr std::uint8_t kNetKillSent = 0x01;
inline constexpr std::uint8_t kNetSent = 0x02;
inline constexpr std::uint8_t kNetFileAttached = 0x04;
inline constexpr std::uint8_t kNetCrash = 0x08;
inline constexpr std::uint8_t kNetReceiptRequest = 0x10;
inline constexpr std::uint8_t kNetConfirmRequest = 0x20;
inline constexpr std::uint8_t kNetReturnReceipt = 0x40;
inline constexpr std::uint8_t kNetFileRequest = 0x80;

// MSGTXT.BBS: blocks of a length byte and up to 255 characters; a body is
// consecutive blocks, every one but the last full.
inline constexpr std::size_t kBlockSize = 256;
inline constexpr std::size_t kBlockText = 255;
inline constexpr std::uint32_t kMaxBlocks = 0x10000;  // block numbers are words

// ECHOMAIL.BBS, NETMAIL.BBS: the header record number of a message to export.
inline constexpr std::size_t kExportEntrySize = 2;

// LastRead.Bbs: 200 words per user, board b at 2 * (b - 1).
inline constexpr std::size_t kLastReadSize = 400;

// Codes of this back-end beyond the DOS numbers.
inline constexpr std::uint16_t kBaseFull = 99;         // no block, number or place left
inline constexpr std::uint16_t kBoardOutOfRange = 87;  // a board outside 1 to 200
inline constexpr std::uint16_t kBaseInconsistent = 5000;
inline constexpr std::uint16_t kIndexReadFailed = 1000;
inline constexpr std::uint16_t kTextShort = 1111;
inline constexpr std::uint16_t kTextSeekFailed = 2222;

inline bool BoardInRange(std::uint16_t board) { return board >= 1 && board <= kBoards; }

struct IndexRecord {
  std::uint16_t number = 0;
  std::uint8_t board = 0;
  bool IsLive() const { return number != kRemovedNumber; }
};

IndexRecord DecodeIndexRecord(const std::uint8_t* bytes);
void EncodeIndexRecord(const IndexRecord& record, std::uint8_t* bytes);

// The counted name entry of MSGTOIDX.BBS, clamped to its 35 characters.
void EncodeNameEntry(std::string_view name, std::uint8_t* bytes);

// The count word of a board in the info record (board 0 is messageCount).
inline constexpr std::size_t BoardCountOffset(std::uint16_t board) { return 4 + 2 * static_cast<std::size_t>(board); }

}  // namespace msgbase::hudson
