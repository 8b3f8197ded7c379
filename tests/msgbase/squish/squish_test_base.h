// Hand-built Squish bytes, a walk of both chains read straight from the
// files, and small helpers shared by the Squish tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "helpers/message_reading.h"
#include "helpers/test_board.h"
#include "msgbase/squish/squish_base.h"

namespace squishtest {

using test_helpers::Bytes;

struct BaseSpec {
  std::uint32_t messageCount = 0, highMessage = 0, keepFirst = 0, nextId = 1;
  std::uint32_t firstFrame = 0, lastFrame = 0, firstFree = 0, lastFree = 0, endOfFrames = 256;
  std::uint32_t maxMessages = 0;
  std::uint16_t headerLength = 256, frameHeaderSize = 28;
};

// The 256-byte base header.
Bytes BaseHeader(const BaseSpec& spec);

struct FrameSpec {
  std::uint32_t next = 0, prev = 0, frameLength = 0, messageLength = 0, controlLength = 0;
  std::uint16_t type = 0;
};

// A 28-byte frame header.
Bytes FrameHeader(const FrameSpec& spec);

struct MessageSpec {
  std::uint32_t attributes = 0;
  std::string from, to, subject;
  std::uint16_t writtenDate = 0, writtenTime = 0;
  std::uint32_t repliesTo = 0, firstReply = 0;
  std::string ftsDate;
};

// A 238-byte message header.
Bytes MessageHeader(const MessageSpec& spec);
Bytes IndexRecord(std::uint32_t frameOffset, std::uint32_t id, std::uint32_t hash);
void Append(Bytes& to, const Bytes& more);
Bytes BytesOf(const std::string& text);

// Writes ".sqd", ".sqi" (and ".sql" when given) at `stem`.
void WriteBase(const std::string& stem, const Bytes& sqd, const Bytes& sqi, const Bytes* sql = nullptr);

std::unique_ptr<msgbase::SquishBase> OpenSquish(const std::string& stem);
std::unique_ptr<msgbase::SquishBase> CreateSquish(const std::string& stem, std::uint16_t maxMessages = 0);

std::uint16_t SaveSimple(msgbase::SquishBase& base, const std::string& from, const std::string& to,
                         const std::string& subject, const std::string& body);

// Both chains and the index as the files hold them, read by the test itself.
struct Layout {
  std::uint32_t messageCount = 0, firstFree = 0, endOfFrames = 0;
  std::vector<std::uint32_t> messageChain, freeChain;  // frame offsets in chain order
  std::vector<std::uint32_t> indexOffsets, indexIds;
  std::string fault;  // empty when both chains are sound and agree with the index
};
Layout ReadLayout(const std::string& stem);

using test_helpers::LiveNumbers;
using test_helpers::ReadLines;

}  // namespace squishtest
